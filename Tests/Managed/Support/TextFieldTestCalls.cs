using System.Runtime.CompilerServices;

namespace VeltoTesting
{
    // Test-only calls of the text field tests (Tests/Managed/TextFieldTestCalls.cpp):
    // the user typing on the on-screen keyboard and pressing its Done button.
    public static class TextFieldTestCalls
    {
        // Appends to the keyboard's text; false when no keyboard takes input.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool TypeOnKeyboard(string text);

        // Ends editing; false when no keyboard takes input.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool PressKeyboardDone();
    }
}
