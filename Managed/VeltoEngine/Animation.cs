using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    public enum PlayMode
    {
        StopSameLayer = 0,
    }

    public enum QueueMode
    {
        CompleteOthers = 0,
    }

    // How a curve continues before its first key and after its last.
    public enum WrapMode
    {
        Default = 0,
        Once = 1,
        Loop = 2,
        PingPong = 4,
        ClampForever = 8,
    }

    public sealed class AnimationClip : Object
    {
    }

    public sealed class Animation : Behaviour
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool Play(string animation, PlayMode mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CrossFade(string animation, float fadeLength, PlayMode mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Blend(string animation, float targetWeight, float fadeLength);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue,
                                                     PlayMode mode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsPlaying(string animation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal extern int GetStateCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal extern AnimationState GetStateAtIndex(int index);
    }

    // A tracked reference: native code keeps one wrapper per native state.
    public sealed class AnimationState : NativeTrackedObject
    {
        public extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern float length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern string name
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    // Owns its native curve, which the finalizer frees.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationCurve
    {
#pragma warning disable 169, 649
        internal IntPtr m_Ptr;
#pragma warning restore 169, 649

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Init(Keyframe[] keys);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Cleanup();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern float Evaluate(float time);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern Keyframe[] GetKeys();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void SetKeys(Keyframe[] keys);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern Keyframe GetKey_Internal(int index);

        public extern int length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // -1 when a key with exactly that time exists.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern int AddKey(float time, float value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int INTERNAL_CALL_AddKey_Internal(AnimationCurve self, ref Keyframe key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int INTERNAL_CALL_MoveKey(AnimationCurve self, int index, ref Keyframe key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void RemoveKey(int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void SmoothTangents(int index, float weight);

        public extern WrapMode preWrapMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern WrapMode postWrapMode
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    // Frees its native record only when it owns it (m_OwnsData non-zero).
    [StructLayout(LayoutKind.Sequential)]
    public sealed class AnimationEvent
    {
#pragma warning disable 169, 649
        internal IntPtr m_Ptr;
        internal int m_OwnsData;
#pragma warning restore 169, 649

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Destroy();
    }
}
