using System;
using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the animation tests (Tests/Managed/AnimationTestCalls.cpp).
    public static class AnimationTestCalls
    {
        // Native curves made for scripts and not yet freed.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LiveCurveCount();

        // The native curve a managed curve holds (0 for none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr CurveRecord(AnimationCurve curve);

        // The record an event points at (0 for none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr EventRecord(AnimationEvent animationEvent);
    }
}
