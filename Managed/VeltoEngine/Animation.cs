using System;
using System.Collections;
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

    public sealed class Animation : Behaviour, IEnumerable
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool Play(string animation, PlayMode mode);

        public bool Play(string animation)
        {
            return Play(animation, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void CrossFade(string animation, float fadeLength, PlayMode mode);

        public void CrossFade(string animation, float fadeLength)
        {
            CrossFade(animation, fadeLength, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Blend(string animation, float targetWeight, float fadeLength);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern AnimationState CrossFadeQueued(string animation, float fadeLength, QueueMode queue,
                                                     PlayMode mode);

        public AnimationState CrossFadeQueued(string animation)
        {
            return CrossFadeQueued(animation, 0.3f, QueueMode.CompleteOthers, PlayMode.StopSameLayer);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern bool IsPlaying(string animation);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal extern int GetStateCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal extern AnimationState GetStateAtIndex(int index);

        public IEnumerator GetEnumerator()
        {
            return new AnimationStateEnumerator(this);
        }

        // Walks the states by index; the count is asked again on every step,
        // so states added or removed during the walk move where it stops.
        private sealed class AnimationStateEnumerator : IEnumerator
        {
            private Animation m_Outer;
            private int m_CurrentIndex = -1;

            internal AnimationStateEnumerator(Animation outer)
            {
                m_Outer = outer;
            }

            public object Current
            {
                get { return m_Outer.GetStateAtIndex(m_CurrentIndex); }
            }

            public bool MoveNext()
            {
                int count = m_Outer.GetStateCount();
                m_CurrentIndex++;
                return m_CurrentIndex < count;
            }

            public void Reset()
            {
                m_CurrentIndex = -1;
            }
        }
    }

    // A tracked reference: native code keeps one wrapper per native state.
    public sealed class AnimationState : NativeTrackedObject
    {
        public AnimationState()
        {
        }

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

        public AnimationCurve(params Keyframe[] keys)
        {
            Init(keys);
        }

        public AnimationCurve()
        {
            Init(null);
        }

        ~AnimationCurve()
        {
            Cleanup();
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Init(Keyframe[] keys);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Cleanup();

        public Keyframe[] keys
        {
            get { return GetKeys(); }
            set { SetKeys(value); }
        }

        public Keyframe this[int index]
        {
            get
            {
                Keyframe value;
                GetKey_Internal(index, out value);
                return value;
            }
        }

        public int AddKey(Keyframe key)
        {
            return AddKey_Internal(key);
        }

        private int AddKey_Internal(Keyframe key)
        {
            return INTERNAL_CALL_AddKey_Internal(this, ref key);
        }

        public int MoveKey(int index, Keyframe key)
        {
            return INTERNAL_CALL_MoveKey(this, index, ref key);
        }

        public static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd)
        {
            // Equal times (or times too close for their values) give no
            // finite slope: the curve then steps, flat on both sides.
            float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
            if (float.IsNaN(slope) || float.IsInfinity(slope))
                slope = 0.0f;
            Keyframe[] keys = { new Keyframe(timeStart, valueStart, 0.0f, slope),
                                new Keyframe(timeEnd, valueEnd, slope, 0.0f) };
            return new AnimationCurve(keys);
        }

        public static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd)
        {
            Keyframe[] keys = { new Keyframe(timeStart, valueStart, 0.0f, 0.0f),
                                new Keyframe(timeEnd, valueEnd, 0.0f, 0.0f) };
            return new AnimationCurve(keys);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern float Evaluate(float time);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern Keyframe[] GetKeys();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void SetKeys(Keyframe[] keys);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void GetKey_Internal(int index, out Keyframe value);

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

        ~AnimationEvent()
        {
            if (m_OwnsData != 0)
                Destroy();
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Destroy();
    }
}
