using System;
using System.Collections;
using System.Runtime.CompilerServices;
using VeltoEngine;

// What the event tests' native side offers the scripts.
public static class AnimationEventProbe
{
    // Appends a line to the test's record of calls.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Record(string line);

    // The event refers to a record, and that record's firing state is set.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern bool IsFiring(AnimationEvent e);

    // The event still refers to a record.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern bool IsLinked(AnimationEvent e);

    // Stops the test's state of that name and plays it again.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Replay(string state);

    // Disables the test's Animation component of that label.
    [MethodImpl(MethodImplOptions.InternalCall)]
    public static extern void Disable(string label);
}

public enum Side
{
    Left = 0,
    Right = 1,
    Back = 2,
}

// One event method of each parameter kind; each records its label and argument.
public class EventReceiver : MonoBehaviour
{
    public string label = "a";
    static AnimationEvent lastEvent;

    void Step() { AnimationEventProbe.Record(label + " Step"); }
    void Land() { AnimationEventProbe.Record(label + " Land"); }
    void Weigh(float value) { AnimationEventProbe.Record(label + " Weigh " + value.ToString("R")); }
    void Count(int value) { AnimationEventProbe.Record(label + " Count " + value); }
    void Say(string text) { AnimationEventProbe.Record(label + " Say " + text); }
    void Turn(Side side) { AnimationEventProbe.Record(label + " Turn " + side); }
    void Aim(VeltoEngine.Object target)
    {
        AnimationEventProbe.Record(label + " Aim " + ((object)target == null ? "none" : target.GetType().Name));
    }
    void Seen(AnimationEvent e)
    {
        lastEvent = e;
        AnimationEventProbe.Record(label + " Seen firing " + AnimationEventProbe.IsFiring(e));
    }
    void After() { AnimationEventProbe.Record(label + " After linked " + AnimationEventProbe.IsLinked(lastEvent)); }
    void Pair(int a, int b) { AnimationEventProbe.Record(label + " Pair"); }
    void Wide(double value) { AnimationEventProbe.Record(label + " Wide"); }
    void Throw() { throw new InvalidOperationException("thrown by an animation event"); }
    void Rewind()
    {
        AnimationEventProbe.Record(label + " Rewind");
        AnimationEventProbe.Replay("walk");
    }
    IEnumerator Walk()
    {
        AnimationEventProbe.Record(label + " Walk 1");
        yield return null;
        AnimationEventProbe.Record(label + " Walk 2");
    }
    void Kill() { AnimationEventProbe.Record(label + " Kill"); DestroyImmediate(gameObject); }
    void DisableB() { AnimationEventProbe.Record(label + " DisableB"); AnimationEventProbe.Disable("b"); }
}

// Fields of each kind a clip may animate: float and bool bind, int does not.
public class AnimatedFields : MonoBehaviour
{
    public float speed;
    public bool lit;
    public int count;
}

// A second script on the same game object, with only some of the methods.
public class OtherReceiver : MonoBehaviour
{
    void Step() { AnimationEventProbe.Record("other Step"); }
    void Throw() { AnimationEventProbe.Record("other Throw"); }
    void Pair(int a) { AnimationEventProbe.Record("other Pair " + a); }
}
