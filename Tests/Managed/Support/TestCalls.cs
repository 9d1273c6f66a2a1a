using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoTesting
{
    // A touch slot as scripts read it: the engine's touch record.
    [StructLayout(LayoutKind.Sequential)]
    public struct TouchSlot
    {
        public int fingerId;
        // Pixels, origin at the bottom left of the screen.
        public float x;
        public float y;
        public float deltaX;
        public float deltaY;
        public float deltaTime;
        public int tapCount;
        public int phase;
    }

    // Internal calls that only the test runner registers: the player has none
    // of them, and they live outside the engine's namespace.
    public static class TestCalls
    {
        // ---- Managed twins

        // A new wrapper of the engine class for the instance identifier: not
        // linked, its cached native pointer unset. Null for a class without a
        // managed class.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern VeltoEngine.Object MakeWrapper(int classID, int instanceID);

        // Unsets the twin's cached native pointer (it then resolves by identifier).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearCachedPointer(VeltoEngine.Object twin);

        // ---- Input, taking effect in the next frame

        // A touch event of finger `finger` (phases: 0 began, 1 moved, 2
        // stationary, 3 ended, 4 canceled) at view points, origin top left.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void FeedTouch(int finger, int phase, float x, float y, int tapCount);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void FeedAcceleration(float x, float y, float z);

        // The latest accelerometer sample, in g.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void GetAcceleration(out float x, out float y, out float z);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetKey(int keyCode, bool down);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsKeyHeld(int keyCode);

        // The active touch slots of the current input frame, in slot order.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetTouchCount();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetTouch(int index, out TouchSlot touch);

        // ---- The GUI

        // Queues a GUI input event through the GUI manager, as the platform
        // input layer does (pressure 1): the next frame's GUI input pass
        // dispatches it. Types: 0 mouse down, 1 up, 2 move (never queued: it
        // only becomes the last event), 3 drag, 4 key down, 5 key up, 6
        // scroll wheel, 11 ignore (dropped). Positions in GUI points, origin
        // top left.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void QueueGUIEvent(int type, float x, float y, float deltaX, float deltaY, int button,
                                                int modifiers, int clickCount, char character, int keyCode);

        // The GUI manager's last event (the one the next repaint copies).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetLastGUIEvent(out int type, out float x, out float y);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int GetQueuedGUIEventCount();

        // ---- Native messages

        // Queues a message as a native component does (null texts as empty
        // ones); the next frame's delivery hands it to the root game object of
        // that name. The runner empties the queue after each test.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void PostNativeMessage(string objectName, string methodName, string argument);

        // Messages waiting for the next delivery.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountNativeMessages();

        // ---- The log

        // One entry through the engine's log with these mode bits (1 error,
        // 2 assert, 4 log, 0x200 warning, 0x8011 fatal).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void Log(int mode, string text);

        // ---- Process-wide state the runner resets after each test

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetClockStep(double seconds);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern double GetClockStep();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetTimeScale(float scale);

        // The application leaves and comes back through the shell's resign
        // and become-active path, the stepped clock moved on by `seconds`
        // while it is away.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void PauseApplicationFor(double seconds);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetTimeScale();

        // The input manager's quit-requested flag: the player quits after a
        // frame that leaves it set.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetQuitRequested(bool quit);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsQuitRequested();

        // Installs a script log callback of the runner's (it ignores what it gets).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RegisterScriptLogCallback();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasScriptLogCallback();

        // A new active game object of that name, kept across level loads;
        // returns its instance identifier.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MakeDontDestroyOnLoadGameObject(string name);

        // The live objects marked to be kept across level loads.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountDontDestroyOnLoadObjects();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsObjectAlive(int instanceID);
    }
}
