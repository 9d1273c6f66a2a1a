using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // The layouts the on-screen keyboard offers; the value passes through.
    public enum OnScreenKeyboardType
    {
        Default = 0,
    }

    // The keyboard's opening settings, handed to native code by reference in
    // one block. The flags are words of 0 or 1.
    [StructLayout(LayoutKind.Sequential)]
    internal struct iPhoneKeyboard_InternalConstructorHelperArguments
    {
        public string text;
        public string textPlaceholder;
        public uint keyboardType;
        public uint autocorrection;
        public uint multiline;
        public uint secure;
        public uint alert;
    }

    // Owns its native keyboard record; m_Ptr is null once Destroy ran.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class iPhoneKeyboard
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void iPhoneKeyboard_InternalConstructorHelper(
            ref iPhoneKeyboard_InternalConstructorHelperArguments arguments);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Destroy();

        // Without a record: the empty text, and setting does nothing.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool done
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        public extern bool active
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool hideInput
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // The keyboard's own rotation flags, apart from the screen's.
        public static extern bool autorotateToPortrait
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToPortraitUpsideDown
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToLandscapeLeft
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public static extern bool autorotateToLandscapeRight
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}
