using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // Valid key codes run from 1 to 529; 0 is no key, 323 on are mouse buttons.
    public enum KeyCode
    {
        None = 0,
    }

    public enum DeviceOrientation
    {
        Unknown = 0,
        Portrait = 1,
        PortraitUpsideDown = 2,
        LandscapeLeft = 3,
        LandscapeRight = 4,
        FaceUp = 5,
        FaceDown = 6,
    }

    // The platform's numbering.
    public enum TouchPhase
    {
        Began = 0,
        Moved = 1,
        Stationary = 2,
        Ended = 3,
        Canceled = 4,
    }

    // One touch as the input layer records it, copied as one block.
    [StructLayout(LayoutKind.Sequential)]
    public struct Touch
    {
#pragma warning disable 169, 649
        private int m_FingerId;
        private Vector2 m_Position;
        private Vector2 m_PositionDelta;
        private float m_TimeDelta;
        private int m_TapCount;
        private int m_Phase;
#pragma warning restore 169, 649

        // The input layer's slot holding the touch, 0 to 15, fixed while it lasts.
        public int fingerId
        {
            get { return m_FingerId; }
        }

        // Pixels, origin at the bottom left of the screen.
        public Vector2 position
        {
            get { return m_Position; }
        }

        // Movement since the previous input frame, in pixels.
        public Vector2 deltaPosition
        {
            get { return m_PositionDelta; }
        }

        public TouchPhase phase
        {
            get { return (TouchPhase)m_Phase; }
        }
    }

    public static class Input
    {
        // Made on first use; its index is asked for once.
        private static Gyroscope s_MainGyro;

        // The device's main gyroscope, the same object on every read.
        public static Gyroscope gyro
        {
            get
            {
                if (s_MainGyro == null)
                    s_MainGyro = new Gyroscope(mainGyroIndex_Internal());
                return s_MainGyro;
            }
        }

        // Held now, or pressed during this frame. Key code 0 is never held;
        // codes outside 1 to 529 raise "Invalid KeyCode enum.".
        public static bool GetKey(KeyCode key)
        {
            return GetKeyInt(key);
        }

        // By the key table's name ("space", "left ctrl", "a"); an unknown
        // name raises.
        public static bool GetKey(string name)
        {
            return GetKeyString(name);
        }

        // Pressed during this frame.
        public static bool GetKeyDown(KeyCode key)
        {
            return GetKeyDownInt(key);
        }

        public static bool GetKeyDown(string name)
        {
            return GetKeyDownString(name);
        }

        // The active touches of this frame in slot order; a new array on
        // every read, empty (never null) without a touch.
        public static Touch[] touches
        {
            get
            {
                int count = touchCount;
                Touch[] result = new Touch[count];
                for (int i = 0; i < count; i++)
                    result[i] = GetTouch(i);
                return result;
            }
        }

        public static Vector2 compositionCursorPos
        {
            set { INTERNAL_set_compositionCursorPos(ref value); }
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool GetKeyInt(KeyCode key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool GetKeyDownInt(KeyCode key);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool GetKeyString(string name);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern bool GetKeyDownString(string name);

        // Key code 323 + button; any button outside the key table is not held.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetMouseButton(int button);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetButton(string buttonName);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float GetAxis(string axisName);

        // z is always 0.
        public static extern Vector3 mousePosition
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string inputString
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern string compositionString
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_set_compositionCursorPos(ref Vector2 value);

        public static extern int touchCount
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // An index outside the active touches raises "Index out of bounds.".
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Touch GetTouch(int index);

        public static extern Vector3 acceleration
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern DeviceOrientation deviceOrientation
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public static extern bool isGyroAvailable
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int mainGyroIndex_Internal();
    }

    // Stands for one native gyroscope; only Input makes it.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Gyroscope
    {
        private int m_GyroIndex;

        internal Gyroscope(int index)
        {
            m_GyroIndex = index;
        }

        // The gravity of the last device-motion sample; zero without device motion.
        public Vector3 gravity
        {
            get { return gravity_Internal(m_GyroIndex); }
        }

        // The index is not used: there is one gyroscope.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern Vector3 gravity_Internal(int index);
    }
}
