using System;
using System.Runtime.CompilerServices;
using System.Threading;
using VeltoEngine;
using VeltoTesting;

// Script-built curves over their native curves: keys, sorting, editing with
// its range checks, wrap modes, the two factories, curves that hold no native
// curve, and the native curves going back when the managed ones are collected.
public class CurveTests
{
    private static string Show(Keyframe k)
    {
        return "(" + k.time + ", " + k.value + ", " + k.inTangent + ", " + k.outTangent + ")";
    }

    private static string ShowKeys(AnimationCurve curve)
    {
        string text = "";
        foreach (Keyframe k in curve.keys)
            text += Show(k);
        return text;
    }

    private static AnimationCurve ThreeKeys()
    {
        return new AnimationCurve(new Keyframe(0, 0, 0, 0), new Keyframe(1, 1, 0, 0), new Keyframe(2, 0, 0, 0));
    }

    [Test]
    public void ACurveWithoutKeysIsEmptyAndEvaluatesToZero()
    {
        foreach (AnimationCurve curve in new[] { new AnimationCurve(), new AnimationCurve(null) })
        {
            Check.Equal(0, curve.length, "length");
            Check.Equal(0, curve.keys.Length, "keys");
            foreach (float t in new[] { -5f, 0f, 3f })
                Check.Equal(0f, curve.Evaluate(t), "at " + t);
        }
    }

    [Test]
    public void SetKeysSortsByTime()
    {
        AnimationCurve curve = new AnimationCurve();
        curve.keys = new[] { new Keyframe(2, 20, 0, 0), new Keyframe(0, 0, 0, 0), new Keyframe(1, 10, 0, 0) };
        Check.Equal("(0, 0, 0, 0)(1, 10, 0, 0)(2, 20, 0, 0)", ShowKeys(curve));
        Check.Equal(10f, curve[1].value, "the indexer");
        Check.Equal("(1, 1, 0, 0)", Show(ThreeKeys()[1]));
    }

    [Test]
    public void AddKeyInsertsInTimeOrderAndRefusesATakenTime()
    {
        AnimationCurve curve = ThreeKeys();
        Check.Equal(2, curve.AddKey(new Keyframe(1.5f, 7, 0, 0)), "inserted in order");
        string before = ShowKeys(curve);
        Check.Equal(-1, curve.AddKey(new Keyframe(1, 5, 0, 0)), "a taken time");
        Check.Equal(-1, curve.AddKey(1, 5), "a taken time, smoothed form");
        Check.Equal(before, ShowKeys(curve), "unchanged");
        Check.Equal(0, curve.AddKey(-1, 3), "smoothed at the front");
        Check.Equal(5, curve.length);
    }

    [Test]
    public void KeyIndexCallsCheckTheRangeBeforeChangingAnything()
    {
        AnimationCurve curve = ThreeKeys();
        string before = ShowKeys(curve);
        foreach (int index in new[] { -1, curve.length })
        {
            Check.Throws<IndexOutOfRangeException>("", () => { Keyframe k = curve[index]; });
            Check.Throws<IndexOutOfRangeException>("", () => curve.MoveKey(index, new Keyframe(5, 5, 0, 0)));
            Check.Throws<IndexOutOfRangeException>("", () => curve.RemoveKey(index));
            Check.Throws<IndexOutOfRangeException>("", () => curve.SmoothTangents(index, 0));
        }
        Check.Equal(before, ShowKeys(curve), "unchanged");
        curve.RemoveKey(2);
        Check.Equal(2, curve.length, "a key in range goes");
    }

    [Test]
    public void MoveKeyOntoATakenTimeKeepsTheMovedKey()
    {
        AnimationCurve curve = ThreeKeys();
        Check.Equal(-1, curve.MoveKey(2, new Keyframe(0, 9, 0, 0)), "the first key's time is taken");
        Check.Equal("(0, 0, 0, 0)(1, 1, 0, 0)(2, 0, 0, 0)", ShowKeys(curve), "the moved key is back");
        Check.Equal(2, curve.MoveKey(0, new Keyframe(3, 4, 0, 0)), "moved to the end");
        Check.Equal("(1, 1, 0, 0)(2, 0, 0, 0)(3, 4, 0, 0)", ShowKeys(curve));
    }

    [Test]
    public void WrapModesMapToTheCurvesThreeModes()
    {
        int[][] cases = { new[] { 0, 8 }, new[] { 1, 8 }, new[] { 2, 2 }, new[] { 4, 4 }, new[] { 8, 8 } };
        AnimationCurve curve = ThreeKeys();
        Check.Equal(WrapMode.ClampForever, curve.preWrapMode, "a new curve is constant before");
        Check.Equal(WrapMode.ClampForever, curve.postWrapMode, "and after");
        foreach (int[] c in cases)
        {
            curve.postWrapMode = (WrapMode)c[0];
            Check.Equal((WrapMode)c[1], curve.postWrapMode, "post " + c[0]);
            curve.preWrapMode = (WrapMode)c[0];
            Check.Equal((WrapMode)c[1], curve.preWrapMode, "pre " + c[0]);
        }
        curve.postWrapMode = WrapMode.Loop;
        Check.Equal(curve.Evaluate(0.5f), curve.Evaluate(2.5f), "a loop repeats");
    }

    [Test]
    public void LinearAndEaseInOutMakeTheirTwoKeys()
    {
        Check.Equal("(0, 0, 0, 2)(2, 4, 2, 0)", ShowKeys(AnimationCurve.Linear(0, 0, 2, 4)));
        Check.Equal("(0, 0, 0, 0)(2, 4, 0, 0)", ShowKeys(AnimationCurve.EaseInOut(0, 0, 2, 4)));
        Check.Equal(2f, AnimationCurve.Linear(0, 0, 2, 4).Evaluate(1), "linear halfway");
        // Equal times have no slope: the curve steps from one value to the
        // other, flat on both sides.
        AnimationCurve step = AnimationCurve.Linear(1, 3, 1, 5);
        Check.Equal("(1, 3, 0, 0)(1, 5, 0, 0)", ShowKeys(step));
        Check.Equal(3f, step.Evaluate(0), "before the step");
        Check.Equal(5f, step.Evaluate(2), "after the step");
        float at = step.Evaluate(1);
        Check.True(at >= 3f && at <= 5f, "at the step, between its values: " + at);
        Check.Equal("(1, 3, 0, 0)(1, 3, 0, 0)", ShowKeys(AnimationCurve.Linear(1, 3, 1, 3)), "0 over 0");
    }

    // A curve made without its constructor holds no native curve: every call
    // refuses it.
    [Test]
    public void ACurveWithoutANativeCurveRaises()
    {
        AnimationCurve bare = (AnimationCurve)System.Runtime.Serialization.FormatterServices.GetUninitializedObject(
            typeof(AnimationCurve));
        Check.Throws<NullReferenceException>("", () => bare.Evaluate(0));
        Check.Throws<NullReferenceException>("", () => { int n = bare.length; });
        Check.Throws<NullReferenceException>("", () => { Keyframe[] k = bare.keys; });
        Check.Throws<NullReferenceException>("", () => bare.AddKey(0, 0));
        Check.Throws<NullReferenceException>("", () => bare.postWrapMode = WrapMode.Loop);
        GC.SuppressFinalize(bare);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void MakeCurves(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            AnimationCurve curve = AnimationCurve.Linear(0, 0, 1, i);
            Check.True(AnimationTestCalls.CurveRecord(curve) != IntPtr.Zero, "holds its curve");
        }
    }

    [Test]
    public void CollectedCurvesFreeTheirNativeCurves()
    {
        GC.Collect();
        GC.WaitForPendingFinalizers();
        int before = AnimationTestCalls.LiveCurveCount();
        // On a thread of its own, whose stack is gone before the collection:
        // the collector scans stacks conservatively.
        Thread maker = new Thread(() => MakeCurves(10000));
        maker.Start();
        maker.Join();
        Check.True(AnimationTestCalls.LiveCurveCount() > before, "curves are alive");
        GC.Collect();
        GC.WaitForPendingFinalizers();
        Check.Equal(before, AnimationTestCalls.LiveCurveCount(), "all freed");
    }
}
