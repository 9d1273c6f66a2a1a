using System;
using System.Runtime.CompilerServices;
using VeltoEngine;

// Scripts the scripting-bridge tests call into. Line numbers of the throw
// statements are asserted by the tests: keep them where they are.
public class Thrower
{
    [MethodImpl(MethodImplOptions.NoInlining)] public static void Throw()
    {
        throw new InvalidOperationException("thrown by a script");
    }

    public static void ThrowNested()
    {
        try
        {
            Throw();
        }
        catch (Exception inner)
        {
            throw new ApplicationException("outer", inner);
        }
    }

    public static void ThrowBlankMessage()
    {
        throw new InvalidOperationException("   ");
    }
}

public class BindingProbe
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void RaiseUndefinedTag(string name);
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void RaiseLongMessage(int length);

    public static string CatchUndefinedTag(string name)
    {
        try
        {
            RaiseUndefinedTag(name);
            return "not raised";
        }
        catch (VeltoException e)
        {
            return e.Message;
        }
    }

    public static int CatchLongMessageLength(int length)
    {
        try
        {
            RaiseLongMessage(length);
            return -1;
        }
        catch (VeltoException e)
        {
            return e.Message.Length;
        }
    }

    public static bool IsNull(VeltoEngine.Object o)
    {
        return o == null;
    }

    public static bool AreEqual(VeltoEngine.Object a, VeltoEngine.Object b)
    {
        return a == b;
    }

    public static void WriteToConsole(string text)
    {
        ScriptRuntimeInitializer.Init();
        Console.Write(text);
    }
}

public class Receiver
{
    public string received = "";

    public string TakeInt(int value) { received = "int " + value; return received; }
    public string TakeFloat(float value) { received = "float " + value; return received; }
    public string TakeString(string value) { received = "string " + value; return received; }
    public string TakeTwo(int a, int b) { return "two"; }
    public string TakeNothing() { received = "nothing"; return received; }
    private string Hidden(int value) { received = "hidden " + value; return received; }
    public static string StaticTakeFloat(float value) { return "static float " + value; }
}

public class DerivedReceiver : Receiver
{
}

public class FinalizerThrower
{
    // Each finalizer counts itself before it throws: the proof that it ran.
    private static int finalized;

    ~FinalizerThrower()
    {
        System.Threading.Interlocked.Increment(ref finalized);
        throw new InvalidOperationException("thrown on the finalizer thread");
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    private static void Make(int count)
    {
        for (int i = 0; i < count; i++)
            new FinalizerThrower();
    }

    // Leaves throwing objects to the collector, waits for the finalizer thread
    // and returns how many of the finalizers ran meanwhile.
    public static int Churn()
    {
        int before = System.Threading.Volatile.Read(ref finalized);
        Make(64);
        GC.Collect();
        GC.WaitForPendingFinalizers();
        return System.Threading.Volatile.Read(ref finalized) - before;
    }
}

namespace VeltoEngine
{
    public struct ProbeVector
    {
        public float x, y, z;
    }

    // 64 bytes: the native convention returns it through a hidden result pointer.
    public struct ProbeMatrix
    {
        public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33;
    }

    // The calls of Tests/Mono/InternalCallsForTests.txt, whose registration and
    // generated bodies are made like the engine's.
    public static class GeneratedBodyProbe
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Add(int a, int b);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Missing(int number, string text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern ProbeMatrix INTERNAL_CALL_MissingMatrix(object self, ref ProbeVector v);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Release(object self);
    }
}

public static class GeneratedBodyCalls
{
    public static int Add(int a, int b)
    {
        return GeneratedBodyProbe.Add(a, b);
    }

    public static string Missing()
    {
        try
        {
            GeneratedBodyProbe.Missing(7, "text");
            return "returned";
        }
        catch (Exception e)
        {
            return e.GetType().FullName + ": " + e.Message;
        }
    }

    // What the call raised, then the caller's locals after it: the result
    // variable and the referenced argument must hold what they held before.
    public static string MissingMatrix()
    {
        ProbeVector v;
        v.x = 1;
        v.y = 2;
        v.z = 3;
        ProbeMatrix m = new ProbeMatrix();
        m.m00 = 42;
        m.m33 = 43;
        string outcome;
        try
        {
            m = GeneratedBodyProbe.INTERNAL_CALL_MissingMatrix(new object(), ref v);
            outcome = "returned";
        }
        catch (Exception e)
        {
            outcome = e.GetType().FullName + ": " + e.Message;
        }
        return outcome + " | " + m.m00 + " " + m.m33 + " | " + v.x + " " + v.y + " " + v.z;
    }

    public static string Release()
    {
        try
        {
            GeneratedBodyProbe.Release(new object());
            return "returned";
        }
        catch (Exception e)
        {
            return e.GetType().FullName + ": " + e.Message;
        }
    }
}

// A handle whose finalizer gives its record up through an internal call, as
// the engine's handle classes do.
public class FinalizedHandle
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    static extern void PostRelease(int id);

    readonly int id;

    FinalizedHandle(int id)
    {
        this.id = id;
    }

    ~FinalizedHandle()
    {
        PostRelease(id);
    }

    [MethodImpl(MethodImplOptions.NoInlining)]
    static void Abandon(int count)
    {
        for (int i = 0; i < count; ++i)
            new FinalizedHandle(i);
    }

    public static void AbandonAndFinalize(int count)
    {
        Abandon(count);
        GC.Collect();
        GC.WaitForPendingFinalizers();
    }
}
