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
