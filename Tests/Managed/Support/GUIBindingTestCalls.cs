using System;
using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the GUI binding tests (Tests/Managed/GUIBindingTestCalls.cpp).
    public static class GUIBindingTestCalls
    {
        // The native input record's field offsets in the managed Event's
        // field order (type, mouse position, delta, button, modifiers,
        // pressure, click count, character, key code, command name), then its size.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeEventOffset(int index);

        // Where the runtime placed a field, counted from the end of the object header.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ManagedFieldOffset(Type type, string field);

        // A native record (with a command name) made into a managed event.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Event MakeScriptingEvent(int type, int keyCode, int modifiers, float x, float y);

        // 0 clipping, 1 word wrap, 2 image position, 3 alignment, 4 font id,
        // 5 font size, 6 font style; 100 + 4 * offset + side for the native
        // offsets in native order (border, margin, padding, overflow; left,
        // right, top, bottom); 200 + state for a state's background id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int NativeStyleInt(GUIStyle style, int what);

        // Content offset x, y, clip offset x, y, fixed width, fixed height.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NativeStyleFloats(GUIStyle style, float[] values);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NativeStyleTextColor(GUIStyle style, int state, out Color color);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool BorrowsTheManagedCharacters(string text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern IntPtr TestIDList();

        // The first difference between the skin and the data builder's game
        // skin table (its styles, records and images); "" when there is none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string GameSkinMismatch(GUISkin skin);

        // A new font without characters whose line spacing is the given one.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Font MakeFontWithLineSpacing(float lineSpacing);

        // A run-time script for the class when no loaded script names it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void EnsureScriptFor(Type type);
    }
}
