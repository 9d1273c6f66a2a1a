using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    public enum ForceMode
    {
        Force = 0,
    }

    // Bits that freeze one axis of movement or rotation each.
    [Flags]
    public enum RigidbodyConstraints
    {
        None = 0,
        FreezePositionX = 2,
        FreezePositionY = 4,
        FreezePositionZ = 8,
        FreezeRotationX = 16,
        FreezeRotationY = 32,
        FreezeRotationZ = 64,
    }

    public sealed class PhysicMaterial : Object
    {
    }

    public sealed class Rigidbody : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_velocity(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_velocity(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_angularVelocity(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_angularVelocity(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_centerOfMass(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_centerOfMass(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_inertiaTensor(ref Vector3 value);

        public extern float drag
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float angularDrag
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float maxAngularVelocity
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern RigidbodyConstraints constraints
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Sets or clears the three rotation bits of the constraints only.
        public extern bool freezeRotation
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_AddForce(Rigidbody self, ref Vector3 force, ForceMode mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_AddTorque(Rigidbody self, ref Vector3 torque, ForceMode mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Sleep(Rigidbody self);
    }

    public abstract class Collider : Component
    {
        public extern bool isTrigger
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern PhysicMaterial material
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern Rigidbody attachedRigidbody
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // Tests this collider's shape only; a hit names col itself.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_CALL_Internal_Raycast(Collider col, ref Ray ray, out RaycastHit hitInfo,
                                                                  float distance);
    }

    public sealed class BoxCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_center(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_center(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_size(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_size(ref Vector3 value);
    }

    public sealed class SphereCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_center(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_center(ref Vector3 value);

        public extern float radius
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class CapsuleCollider : Collider
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_center(out Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_center(ref Vector3 value);

        public extern float radius
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float height
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // The axis: 0 x, 1 y, 2 z.
        public extern int direction
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class MeshCollider : Collider
    {
        public extern Mesh sharedMesh
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool convex
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool smoothSphereCollisions
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public abstract class Joint : Component
    {
        public extern Rigidbody connectedBody
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_anchor(ref Vector3 value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_axis(ref Vector3 value);
    }

    public sealed class HingeJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_spring(out JointSpring value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_spring(ref JointSpring value);
    }

    public sealed class CharacterJoint : Joint
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_get_lowTwistLimit(out SoftJointLimit value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_lowTwistLimit(ref SoftJointLimit value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_highTwistLimit(ref SoftJointLimit value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_swing1Limit(ref SoftJointLimit value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void INTERNAL_set_swing2Limit(ref SoftJointLimit value);
    }

    public sealed class ConstantForce : Behaviour
    {
    }

    public static class Physics
    {
        // A direction of length 1e-5 or less hits nothing.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool INTERNAL_CALL_Internal_Raycast(ref Vector3 origin, ref Vector3 direction,
                                                                  out RaycastHit hitInfo, float distance,
                                                                  int layermask);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern RaycastHit[] INTERNAL_CALL_RaycastAll(ref Vector3 origin, ref Vector3 direction,
                                                                    float distance, int layermask);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void IgnoreCollision(Collider collider1, Collider collider2, bool ignore);
    }

    // One ray-cast hit, written by native code as one block: the physics
    // manager's hit record with the collider pointer turned into its twin, so
    // the reference must stay last.
    [StructLayout(LayoutKind.Sequential)]
    public struct RaycastHit
    {
#pragma warning disable 169, 649
        private Vector3 m_Point;
        private Vector3 m_Normal;
        private int m_FaceID;
        private float m_Distance;
        private Vector2 m_UV;
        private Collider m_Collider;
#pragma warning restore 169, 649

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern Vector2 INTERNAL_CALL_CalculateRaycastTexCoord(Collider collider, ref Vector2 barycentric,
                                                                             ref Vector3 point, int faceIndex,
                                                                             int textureCoordinateSet);
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpring
    {
        public float spring;
        public float damper;
        public float targetPosition;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct SoftJointLimit
    {
        public float limit;
        public float bounciness;
        public float spring;
        public float damper;
    }

    // Made and filled by native code when it reports a contact to a script.
    public class Collision
    {
    }
}
