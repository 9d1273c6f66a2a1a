using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only calls of the GUI window tests (GUIWindowTestCalls.cpp).
    public static class GUIWindowTestCalls
    {
        // Whether the GUI manager heard that the windows took the last event
        // it gave them; a repaint's turn clears it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetDidGUIWindowsEatLastEvent();
    }
}
