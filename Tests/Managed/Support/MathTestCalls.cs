using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoTesting
{
    // What the platform layer's one on-screen keyboard shows: the view in use
    // and the state the script keyboards read. The numbers are the phone's
    // (keyboard type, autocorrection type 0 default / 1 no, appearance 0
    // default / 1 alert); flags are 1 or 0.
    [StructLayout(LayoutKind.Sequential)]
    public struct KeyboardView
    {
        public int active;
        public int done;
        public int multiline;
        public int keyboardType;
        public int autocorrectionType;
        public int appearance;
        public int secure;
    }

    // Test-only calls of the math, gizmo and keyboard tests (Tests/Managed/MathTestCalls.cpp).
    public static class MathTestCalls
    {
        // ---- The on-screen keyboard

        // Removes the platform layer's keyboard and resets the hide-input flag
        // and the autorotation flags; records scripts hold stay valid.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ResetKeyboard();

        // False before any keyboard was shown.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetKeyboardView(out KeyboardView view, out string placeholder, out string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsKeyboardInputHidden();

        // Index 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetKeyboardAutorotateFlag(int index);

        // Records scripts' keyboards made that the main thread has not freed.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountKeyboardRecords();

        // Records finalizers posted that the main thread has not released yet.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountPendingHandleReleases();

        // ---- The log

        // From now until the test ends, the main thread's log entries are
        // counted (it takes the script log callback, which the runner resets).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void StartCountingLog();

        // Entries with exactly this text since StartCountingLog; null counts all.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CountLogged(string text);
    }
}
