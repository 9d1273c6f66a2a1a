using System;
using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the animation tests (Tests/Managed/AnimationTestCalls.cpp).
    public static class AnimationTestCalls
    {
        // A clip over (0, end) moving its game object from x = 0 to x = end.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern AnimationClip MakeClip(string name, float end, WrapMode wrapMode);

        // A new Animation on the game object holding the clips; nothing plays.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Animation AddAnimation(GameObject gameObject, AnimationClip[] clips);

        // Native curves made for scripts and not yet freed.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LiveCurveCount();

        // The native curve a managed curve holds (0 for none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr CurveRecord(AnimationCurve curve);
    }
}
