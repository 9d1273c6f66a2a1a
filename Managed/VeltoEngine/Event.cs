using System;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // A GUI input event. Its fields are the native event record field for
    // field (the GUI clip calls hand native code their address), so their order
    // and widths must not change.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class Event
    {
#pragma warning disable 169, 649
        private int m_Type;
        private Vector2 m_MousePosition;
        private Vector2 m_Delta;
        private int m_Button;
        private int m_Modifiers;
        private float m_Pressure;
        private int m_ClickCount;
        private char m_Character;
        private short m_KeyCode;
        // Native memory the record owns, not a managed reference.
        private IntPtr m_CommandName;
#pragma warning restore 169, 649
    }
}
