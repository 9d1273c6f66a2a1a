using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

// What a coroutine yields to say when it resumes. The coroutine machinery
// finds these classes by name.
namespace VeltoEngine
{
    public class YieldInstruction { }

    // Resumes after that many seconds of game time. Native code reads the
    // seconds as the first field; any value is kept as given.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WaitForSeconds : YieldInstruction
    {
        internal float m_Seconds;

        public WaitForSeconds(float seconds)
        {
            m_Seconds = seconds;
        }
    }

    // Resumes after the next fixed step.
    public sealed class WaitForFixedUpdate : YieldInstruction
    {
        public WaitForFixedUpdate()
        {
        }
    }

    // Resumes at the end of this frame, after rendering.
    public sealed class WaitForEndOfFrame : YieldInstruction
    {
        public WaitForEndOfFrame()
        {
        }
    }

    // A running coroutine, made by native code only; m_Ptr is its native record.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Coroutine : YieldInstruction
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        // Native code makes handles without running a constructor; scripts get
        // them from StartCoroutine only.
        private Coroutine()
        {
        }

        // Runs on the finalizer thread.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void ReleaseCoroutine();

        // Always hands the record back: native code decides whether the
        // coroutine still runs and the record must stay.
        ~Coroutine()
        {
            ReleaseCoroutine();
        }
    }
}
