using System;
using System.Collections;
using System.Reflection;
using System.Reflection.Emit;
using VeltoEngine;
using VeltoTesting;

// What the runner gives every test: state reset between tests, input fed
// through the platform layer, the test-only calls from start-up on, and its
// own checks and log declarations. All pass.

// Two tests run in this order: the first changes process-wide state, the
// second finds it reset.
public class ResetBetweenTests
{
    private static int s_KeptObject;

    [Test]
    public void ChangesProcessWideState()
    {
        TestCalls.SetClockStep(0.05);
        TestCalls.SetTimeScale(0.5f);
        TestCalls.SetQuitRequested(true);
        TestCalls.RegisterScriptLogCallback();
        s_KeptObject = TestCalls.MakeDontDestroyOnLoadGameObject("kept");
        TestCalls.PostNativeMessage("nobody", "Undelivered", null);

        Check.Equal(0.05, TestCalls.GetClockStep(), "clock step");
        Check.Equal(0.5f, TestCalls.GetTimeScale(), "time scale");
        Check.True(TestCalls.IsQuitRequested(), "quit requested");
        Check.True(TestCalls.HasScriptLogCallback(), "script log callback");
        Check.Equal(1, TestCalls.CountDontDestroyOnLoadObjects(), "kept objects");
        Check.Equal(1, TestCalls.CountNativeMessages(), "native messages waiting");
    }

    [Test]
    public void FindsTheDefaults()
    {
        Check.NotEqual(0, s_KeptObject, "the first test's object (run both, in order)");
        Check.Equal(0.02, TestCalls.GetClockStep(), "clock step");
        Check.Equal(1.0f, TestCalls.GetTimeScale(), "time scale");
        Check.False(TestCalls.IsQuitRequested(), "quit requested");
        Check.False(TestCalls.HasScriptLogCallback(), "script log callback");
        Check.Equal(0, TestCalls.CountDontDestroyOnLoadObjects(), "kept objects");
        Check.False(TestCalls.IsObjectAlive(s_KeptObject), "the kept game object");
        Check.Equal(0, TestCalls.CountNativeMessages(), "native messages waiting");
    }
}

public class FedInput
{
    private const int kBegan = 0;
    private const int kEnded = 3;
    // The screen is 320 x 480 points at one pixel each.
    private const float kScreenHeight = 480;

    [Test]
    public IEnumerator ATouchReachesTheSlotsOneFrameLater()
    {
        TestCalls.FeedTouch(0, kBegan, 10, 20, 1);
        yield return null;
        Check.Equal(1, TestCalls.GetTouchCount(), "touches");
        TouchSlot touch;
        Check.True(TestCalls.GetTouch(0, out touch), "slot 0");
        Check.Equal(kBegan, touch.phase, "phase");
        Check.Equal(10f, touch.x, "x");
        Check.Equal(kScreenHeight - 20, touch.y, "y, from the bottom");
        Check.Equal(1, touch.tapCount, "taps");

        TestCalls.FeedTouch(0, kEnded, 10, 20, 1);
        yield return null;
        Check.True(TestCalls.GetTouch(0, out touch), "slot 0 after the end");
        Check.Equal(kEnded, touch.phase, "phase");
        yield return null;
        Check.Equal(0, TestCalls.GetTouchCount(), "touches once ended");
    }

    [Test]
    public IEnumerator AccelerationAndKeysReachTheInputLayer()
    {
        const int kKeyA = 97;
        TestCalls.FeedAcceleration(0.25f, -0.5f, -0.75f);
        TestCalls.SetKey(kKeyA, true);
        yield return null;
        float x, y, z;
        TestCalls.GetAcceleration(out x, out y, out z);
        Check.Equal(0.25f, x, "x");
        Check.Equal(-0.5f, y, "y");
        Check.Equal(-0.75f, z, "z");
        Check.True(TestCalls.IsKeyHeld(kKeyA), "key held");
        TestCalls.SetKey(kKeyA, false);
        Check.False(TestCalls.IsKeyHeld(kKeyA), "key released");
    }

    // A managed bool is one byte, and only that byte is the call's to read:
    // the IL passes 0x100 where the bool goes, false in its byte with a bit
    // set above it, as a caller may leave the rest of the register.
    [Test]
    public IEnumerator SetKeyReadsTheBoolAsOneByte()
    {
        const int kKeyB = 98;
        DynamicMethod call = new DynamicMethod("SetKeyWithAWideFalse", typeof(void), Type.EmptyTypes,
                                               typeof(FedInput).Module, true);
        ILGenerator il = call.GetILGenerator();
        il.Emit(OpCodes.Ldc_I4, kKeyB);
        il.Emit(OpCodes.Ldc_I4, 0x100);
        il.Emit(OpCodes.Call, typeof(TestCalls).GetMethod("SetKey"));
        il.Emit(OpCodes.Ret);
        // Pressed in an earlier frame, so that a release shows at once.
        TestCalls.SetKey(kKeyB, true);
        yield return null;
        ((Action)call.CreateDelegate(typeof(Action)))();
        bool held = TestCalls.IsKeyHeld(kKeyB);
        TestCalls.SetKey(kKeyB, false);
        Check.False(held, "the key after SetKey(key, 0x100)");
    }

    [Test]
    public IEnumerator GUIEventsGoThroughTheGUIManagersQueue()
    {
        const int kMouseDown = 0, kMouseMove = 2, kIgnore = 11;
        int type;
        float x, y;
        TestCalls.QueueGUIEvent(kMouseMove, 30, 40, 0, 0, 0, 0, 0, '\0', 0);
        TestCalls.QueueGUIEvent(kIgnore, 50, 60, 0, 0, 0, 0, 0, '\0', 0);
        Check.Equal(0, TestCalls.GetQueuedGUIEventCount(), "a move and an ignored event wait for nothing");
        Check.True(TestCalls.GetLastGUIEvent(out type, out x, out y), "the GUI manager exists");
        Check.Equal(kMouseMove, type, "the move is the last event");
        Check.Equal(30f, x, "x");
        Check.Equal(40f, y, "y");

        TestCalls.QueueGUIEvent(kMouseDown, 10, 20, 0, 0, 0, 0, 1, '\0', 0);
        Check.Equal(1, TestCalls.GetQueuedGUIEventCount(), "queued");
        yield return null;
        Check.Equal(0, TestCalls.GetQueuedGUIEventCount(), "dispatched by the frame's GUI input pass");
        Check.True(TestCalls.GetLastGUIEvent(out type, out x, out y), "the GUI manager exists");
        Check.Equal(kMouseDown, type, "type");
        Check.Equal(10f, x, "x");
    }
}

public class TestCallsAndTwins
{
    private const int kMonoBehaviourClass = 114;

    private static IntPtr CachedPointer(VeltoEngine.Object twin)
    {
        FieldInfo field = typeof(VeltoEngine.Object).GetField("m_CachedNativeObject",
                                                              BindingFlags.NonPublic | BindingFlags.Instance);
        return (IntPtr)field.GetValue(twin);
    }

    // The scene script's Awake, inside engine start-up, already reached them.
    [Test]
    public void ArePresentBeforeTheFirstSceneRuns()
    {
        Check.Equal(0.02, UpdateCounter.ClockStepAtAwake, "clock step read in Awake");
    }

    [Test]
    public void AWrapperResolvesByIdentifierAlone()
    {
        UpdateCounter scene = UpdateCounter.Instance;
        Check.True(scene != null, "the scene script");
        VeltoEngine.Object wrapper = TestCalls.MakeWrapper(kMonoBehaviourClass, scene.GetInstanceID());
        Check.Equal(typeof(MonoBehaviour), wrapper.GetType(), "wrapper class");
        Check.Equal(scene.GetInstanceID(), wrapper.GetInstanceID(), "identifier");
        Check.Equal(IntPtr.Zero, CachedPointer(wrapper), "wrapper's cached pointer");
        Check.True(wrapper == scene, "the wrapper equals the twin");
        Check.True(TestCalls.MakeWrapper(-1, 0) == null, "no wrapper for a class that does not exist");
    }

    [Test]
    public void ATwinWithoutItsCachedPointerStillResolves()
    {
        UpdateCounter scene = UpdateCounter.Instance;
        Check.NotEqual(IntPtr.Zero, CachedPointer(scene), "the twin's cached pointer");
        TestCalls.ClearCachedPointer(scene);
        Check.Equal(IntPtr.Zero, CachedPointer(scene), "cleared");
        Check.True(scene, "the twin still resolves");
    }
}

public class LogDeclarations
{
    [Test]
    public void DeclaredEntriesComeInAnyOrder()
    {
        ExpectLog.Entry(LogSeverity.Error, "declared error");
        ExpectLog.Entry(LogSeverity.Warning, "declared warning");
        ExpectLog.Entry(LogSeverity.Error, "a fatal entry is an error");
        TestCalls.Log(0x200, "declared warning");
        TestCalls.Log(0x8011, "a fatal entry is an error");
        TestCalls.Log(1, "declared error");
        // Plain entries and warnings need no declaration.
        TestCalls.Log(4, "a plain entry");
        TestCalls.Log(0x200, "an undeclared warning");
    }
}

// The support assembly's checks hold when they should and fail with these
// messages when they should not.
public class Checks
{
    private static void Fails(string message, Action check)
    {
        Check.Throws<AssertionException>(message, check);
    }

    [Test]
    public void HoldAndFail()
    {
        Check.Equal("a", "a");
        Check.BitsEqual(0.1f, 0.1f);
        Check.Near(1.0, 1.0005, 0.001);
        Fails("expected 3 but was 4", () => Check.Equal(3, 4));
        Fails("name: expected \"a\" but was null", () => Check.Equal("a", null, "name"));
        Fails("expected anything but 2", () => Check.NotEqual(2, 2));
        Fails("expected true but was false", () => Check.True(false));
        Fails("expected 0 (0x00000000) but was -0 (0x80000000)", () => Check.BitsEqual(0f, -0f));
        Fails("expected 1 within 0.001 but was 1.0015", () => Check.Near(1.0, 1.0015, 0.001));
        Fails("expected 1 within 0.001 but was NaN", () => Check.Near(1.0, double.NaN, 0.001));
        Fails("expected ArgumentException but nothing was thrown", () => Check.Throws<ArgumentException>("x", () => {}));
        Fails("expected ArgumentException but ArgumentNullException was thrown: Value cannot be null.",
              () => Check.Throws<ArgumentException>("x", () => { throw new ArgumentNullException(); }));
        Fails("expected ArgumentException with message \"x\" but its message was \"y\"",
              () => Check.Throws<ArgumentException>("x", () => { throw new ArgumentException("y"); }));
    }
}

// Script classes for the folder's script assets: the dump of its shared
// assets lists one script for each of PlainBehaviour, AbstractBehaviour,
// DerivedBehaviour and DataAsset (and the support assembly's UpdateCounter),
// none for the others.
public class PlainBehaviour : MonoBehaviour
{
}

public abstract class AbstractBehaviour : MonoBehaviour
{
}

public class DerivedBehaviour : PlainBehaviour
{
}

public class DataAsset : ScriptableObject
{
}

[NoScript]
public class UnnamedBehaviour : MonoBehaviour
{
}

public class GenericBehaviour<T> : MonoBehaviour
{
}

public class Outer
{
    public class NestedBehaviour : MonoBehaviour
    {
    }
}
