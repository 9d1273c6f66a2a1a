using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.Text;
using VeltoEngine;
using VeltoTesting;

// Messages by name up and down the hierarchy, the argument conversions of a
// call by name, and delayed invocation.

// Notes each call as "object:what" in one shared log.
public class Receiver : MonoBehaviour
{
    static StringBuilder heard = new StringBuilder();
    public static List<double> gameTimes = new List<double>();

    public static string Take()
    {
        string taken = heard.ToString().TrimEnd();
        heard.Length = 0;
        return taken;
    }

    void Note(string what)
    {
        heard.Append(gameObject.name).Append(':').Append(what).Append(' ');
    }

    void Ping()
    {
        Note("Ping");
    }

    void TakeFloat(float value)
    {
        Note("float " + value.ToString("R", CultureInfo.InvariantCulture));
    }

    void TakeInt(int value)
    {
        Note("int " + value);
    }

    void TakeDouble(double value)
    {
        Note("double " + value.ToString("R", CultureInfo.InvariantCulture));
    }

    void TakeVector(Vector3 value)
    {
        Note("vector " + value.x);
    }

    void TakeTwo(int a, int b)
    {
        Note("two");
    }

    // No conversion of the bridge's own takes an int to a long: reflection does.
    private void Hidden(long value)
    {
        bool throughReflection = new StackTrace().ToString().Contains("SetupCoroutine.InvokeMember");
        Note("long " + value + (throughReflection ? " by reflection" : ""));
    }

    IEnumerator Co()
    {
        while (true)
        {
            Note("Co" + Trace.Frame);
            yield return null;
        }
    }

    void A()
    {
        Note("A" + Trace.Frame);
    }

    void B()
    {
        Note("B" + Trace.Frame);
    }

    void Timed()
    {
        gameTimes.Add(CoroutineTestCalls.GetGameTime());
    }
}

// A script without any of the receivers' methods.
public class Bystander : MonoBehaviour
{
}

public class Messages
{
    static GameObject Make(string name, GameObject parent, bool receiver)
    {
        GameObject made = new GameObject(name);
        if (receiver)
            made.AddComponent<Receiver>();
        else
            made.AddComponent<Bystander>();
        if (parent != null)
            Check.True(ObjectBaseTestCalls.SetParent(made.transform, parent.transform), "attaching " + name);
        return made;
    }

    [Test]
    public void MessagesReachTheScriptsOfActiveGameObjectsWithTheArgumentConverted()
    {
        // An inactive root over an active child and grandchild.
        GameObject root = Make("root", null, true);
        GameObject child = Make("child", root, true);
        GameObject grandchild = Make("grandchild", child, true);
        root.active = false;
        Receiver.Take();

        var cases = new[] {
            new { name = "to an inactive object", send = (Action)(() => root.SendMessage("Ping")), error = (string)null,
                  heard = "" },
            new { name = "broadcast from an inactive parent", send = (Action)(() => root.BroadcastMessage("Ping")),
                  error = (string)null, heard = "child:Ping grandchild:Ping" },
            new { name = "upwards past an inactive root",
                  send = (Action)(() => grandchild.SendMessageUpwards("Ping")), error = (string)null,
                  heard = "grandchild:Ping child:Ping" },
            new { name = "through a component", send = (Action)(() => child.transform.SendMessage("Ping", null, SendMessageOptions.DontRequireReceiver)),
                  error = (string)null, heard = "child:Ping" },
            new { name = "an argument to a method without parameters",
                  send = (Action)(() => child.SendMessage("Ping", 5)), error = (string)null, heard = "child:Ping" },
            new { name = "int to float", send = (Action)(() => child.SendMessage("TakeFloat", 3)), error = (string)null,
                  heard = "child:float 3" },
            new { name = "double to float", send = (Action)(() => child.SendMessage("TakeFloat", 0.1)),
                  error = (string)null, heard = "child:float 0.1" },
            new { name = "float to int, toward zero", send = (Action)(() => child.SendMessage("TakeInt", -2.75f)),
                  error = (string)null, heard = "child:int -2" },
            new { name = "double to int, toward zero", send = (Action)(() => child.SendMessage("TakeInt", 7.9)),
                  error = (string)null, heard = "child:int 7" },
            new { name = "float to double", send = (Action)(() => child.SendMessage("TakeDouble", 0.5f)),
                  error = (string)null, heard = "child:double 0.5" },
            new { name = "int to double", send = (Action)(() => child.SendMessage("TakeDouble", -4)),
                  error = (string)null, heard = "child:double -4" },
            new { name = "a value type as it is", send = (Action)(() => child.SendMessage("TakeVector", new Vector3 { x = 2 })),
                  error = (string)null, heard = "child:vector 2" },
            new { name = "a private method, converted by reflection",
                  send = (Action)(() => child.SendMessage("Hidden", 7)), error = (string)null,
                  heard = "child:long 7 by reflection" },
            new { name = "two parameters", send = (Action)(() => child.SendMessage("TakeTwo", 1)),
                  error = "Failed to call function TakeTwo of class Receiver\n" +
                          "Calling function TakeTwo with 1 parameter but the function requires 2.",
                  heard = "" },
            new { name = "one parameter and no argument", send = (Action)(() => child.SendMessage("TakeInt")),
                  error = "Failed to call function TakeInt of class Receiver\n" +
                          "Calling function TakeInt with no parameters but the function requires 1.",
                  heard = "" },
            new { name = "nobody has it, a receiver required",
                  send = (Action)(() => child.SendMessage("Nobody", SendMessageOptions.RequireReceiver)),
                  error = (string)null, heard = "" },
        };
        foreach (var c in cases)
        {
            if (c.error != null)
                ExpectLog.Entry(LogSeverity.Error, c.error);
            c.send();
            Check.Equal(c.heard, Receiver.Take(), c.name);
        }
    }

    [Test]
    public void AnArgumentNoConversionFitsGoesToReflectionWhichReportsIt()
    {
        GameObject target = Make("target", null, true);
        // Only the class library's member invocation, which SetupCoroutine
        // calls, reports a method it finds no overload of for the argument.
        ExpectLog.Entry(LogSeverity.Exception, "MissingMethodException: Method 'Receiver.TakeFloat' not found.");
        target.SendMessage("TakeFloat", new Vector3 { x = 1, y = 2, z = 3 });
        Check.Equal("", Receiver.Take());
    }

    [Test]
    public void TheEngineAnswersWhetherAScriptWasCalledAndOrsTheWalks()
    {
        GameObject root = Make("root", null, true);
        GameObject child = Make("child", root, false);
        GameObject leaf = Make("leaf", child, false);
        GameObject sleeper = Make("sleeper", null, true);
        sleeper.active = false;

        Check.False(CoroutineTestCalls.SendScriptMessage(sleeper, "Ping", null), "an inactive object");
        Check.False(CoroutineTestCalls.SendScriptMessage(child, "Ping", null), "scripts without the method");
        Check.True(CoroutineTestCalls.SendScriptMessage(root, "Ping", null), "a script with it");
        Check.True(CoroutineTestCalls.SendScriptMessageUpwards(leaf, "Ping", null), "upwards to the root");
        Check.True(CoroutineTestCalls.BroadcastScriptMessage(root, "Ping", null), "down from the root");
        Check.False(CoroutineTestCalls.BroadcastScriptMessage(child, "Ping", null), "down from below the receiver");
        root.active = false;
        Check.False(CoroutineTestCalls.SendScriptMessageUpwards(leaf, "Ping", null), "upwards to an inactive root");
        Check.Equal("root:Ping root:Ping root:Ping", Receiver.Take());
    }

    [Test]
    public void ABroadcastFindsAReceiverPastObjectsWithoutOneAndBehindOtherScripts()
    {
        // A bare root over a bare subtree with a bystander, then a sibling
        // whose first script lacks the method and whose second has it.
        GameObject root = new GameObject("bare root");
        GameObject middle = new GameObject("bare middle");
        Check.True(ObjectBaseTestCalls.SetParent(middle.transform, root.transform), "attaching the middle");
        Make("bystander", middle, false);
        GameObject both = Make("both", root, false);
        both.AddComponent<Receiver>();
        Receiver.Take();

        Check.True(CoroutineTestCalls.BroadcastScriptMessage(root, "Ping", null), "down to the second script");
        root.transform.BroadcastMessage("Ping", SendMessageOptions.DontRequireReceiver);
        Check.False(CoroutineTestCalls.BroadcastScriptMessage(root, "Nobody", null), "a name no script has");
        Check.Equal("both:Ping both:Ping", Receiver.Take());
    }

    [Test]
    public IEnumerator AMessageToACoroutineMethodStartsItAnInvokeDoesNot()
    {
        GameObject sent = Make("sent", null, true);
        GameObject invoked = Make("invoked", null, true);
        Trace.Reset();
        sent.SendMessage("Co");
        invoked.GetComponent<Receiver>().Invoke("Co", 0);
        yield return 2;
        Check.Equal("sent:Co0 sent:Co1 sent:Co2", Receiver.Take());
    }
}

public class Invokes
{
    const string BadRate = "Invoke repeat rate has to be larger than 0.00001F)";

    static Receiver Make(string name)
    {
        return new GameObject(name).AddComponent<Receiver>();
    }

    [Test]
    public IEnumerator InvokesFireByNameAndCancelByName()
    {
        Receiver once = Make("once");
        Receiver zeroRate = Make("zeroRate");
        Receiver cancelA = Make("cancelA");
        Receiver cancelAll = Make("cancelAll");
        Receiver missing = Make("missing");
        Receiver disabled = Make("disabled");
        Trace.Reset();
        once.Invoke("A", 0);
        zeroRate.InvokeRepeating("A", 0, 0);
        cancelA.InvokeRepeating("A", 0, 0.01f);
        cancelA.InvokeRepeating("B", 0, 0.01f);
        cancelAll.InvokeRepeating("A", 0, 0.01f);
        cancelAll.Invoke("B", 0.1f);
        missing.Invoke("NoSuchMethod", 0);
        disabled.enabled = false;
        disabled.Invoke("A", 0);
        yield return 1;
        string first = Receiver.Take();
        foreach (string expected in new[] { "once:A1", "zeroRate:A1", "cancelA:A1", "cancelA:B1", "cancelAll:A1",
                                            "disabled:A1" })
            Check.True(first.Contains(expected), expected + " in " + first);

        cancelA.CancelInvoke("A");
        cancelAll.CancelInvoke(null);
        yield return 8;
        string later = Receiver.Take();
        Check.True(later.Contains("cancelA:B9"), "B goes on: " + later);
        foreach (string gone in new[] { "once:", "zeroRate:", "cancelA:A", "cancelAll:", "missing:", "disabled:" })
            Check.False(later.Contains(gone), gone + " in " + later);
    }

    [Test]
    public void ARepeatRateThatIsNeitherZeroNorAboveTheMinimumRaises()
    {
        Receiver receiver = Make("receiver");
        Check.Throws<VeltoException>(BadRate, () => receiver.InvokeRepeating("A", 0, 0.000005f));
        Check.Throws<VeltoException>(BadRate, () => receiver.InvokeRepeating("A", 0, -1));
        receiver.InvokeRepeating("A", 0, 0.00002f);
        receiver.CancelInvoke(null);
    }

    [Test]
    public IEnumerator ARepeatingInvokeIsDueAtItsLastDueTimePlusTheRate()
    {
        // Frames 0.04 s apart and no fixed step in between, so a repeat
        // counted from the run would land on another frame than one counted
        // from the due time.
        float fixedStep = CoroutineTestCalls.SetFixedDeltaTime(100);
        TestCalls.SetClockStep(0.04);
        Receiver receiver = Make("timed");
        yield return 1;
        Receiver.gameTimes.Clear();
        double start = CoroutineTestCalls.GetGameTime();
        receiver.InvokeRepeating("Timed", 0.05f, 0.3f);
        yield return 20;
        receiver.CancelInvoke("Timed");
        CoroutineTestCalls.SetFixedDeltaTime(fixedStep);

        double[] due = { 0.05, 0.35, 0.65 };
        Check.True(Receiver.gameTimes.Count >= due.Length, "fired " + Receiver.gameTimes.Count + " times");
        for (int i = 0; i < due.Length; ++i)
        {
            double at = Receiver.gameTimes[i] - start;
            // The first frame at or after the due time.
            Check.True(at >= due[i] - 1e-4 && at < due[i] + 0.04 - 1e-4,
                       "fire " + i + " at " + at.ToString("R", CultureInfo.InvariantCulture) + " for " + due[i]);
        }
    }
}
