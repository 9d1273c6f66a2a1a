using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    // The layouts the on-screen keyboard offers; the value passes through to
    // the platform layer unchanged, which shows an unknown one as Default.
    public enum OnScreenKeyboardType
    {
        Default = 0,
        ASCIICapable = 1,
        NumbersAndPunctuation = 2,
        URL = 3,
        NumberPad = 4,
        PhonePad = 5,
        NamePhonePad = 6,
        EmailAddress = 7,
    }

    // The keyboard's opening settings, handed to native code by reference in
    // one block (40 bytes with its two references), never copied by value
    // across the boundary. The flags are words of 0 or 1.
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

    // Opens the on-screen keyboard and owns the native record of its settings
    // until collected; m_Ptr is null once Destroy ran. The text and the done
    // state belong to the one keyboard of the application, so every object
    // reports those of the keyboard shown last.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class iPhoneKeyboard
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        public iPhoneKeyboard(string text, OnScreenKeyboardType keyboardType, bool autocorrection, bool multiline,
                              bool secure, bool alert, string textPlaceholder)
        {
            iPhoneKeyboard_InternalConstructorHelperArguments arguments =
                PackArguments(text, keyboardType, autocorrection, multiline, secure, alert, textPlaceholder);
            iPhoneKeyboard_InternalConstructorHelper(ref arguments);
        }

        ~iPhoneKeyboard()
        {
            Destroy();
        }

        public static iPhoneKeyboard Open(string text, OnScreenKeyboardType keyboardType, bool autocorrection,
                                          bool multiline, bool secure)
        {
            return Open(text, keyboardType, autocorrection, multiline, secure, false, "");
        }

        public static iPhoneKeyboard Open(string text, OnScreenKeyboardType keyboardType, bool autocorrection,
                                          bool multiline, bool secure, bool alert, string textPlaceholder)
        {
            return new iPhoneKeyboard(text, keyboardType, autocorrection, multiline, secure, alert, textPlaceholder);
        }

        internal static iPhoneKeyboard_InternalConstructorHelperArguments PackArguments(
            string text, OnScreenKeyboardType keyboardType, bool autocorrection, bool multiline, bool secure,
            bool alert, string textPlaceholder)
        {
            iPhoneKeyboard_InternalConstructorHelperArguments arguments;
            arguments.text = text;
            arguments.textPlaceholder = textPlaceholder;
            arguments.keyboardType = unchecked((uint)keyboardType);
            arguments.autocorrection = Convert.ToUInt32(autocorrection);
            arguments.multiline = Convert.ToUInt32(multiline);
            arguments.secure = Convert.ToUInt32(secure);
            arguments.alert = Convert.ToUInt32(alert);
            return arguments;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void iPhoneKeyboard_InternalConstructorHelper(
            ref iPhoneKeyboard_InternalConstructorHelperArguments arguments);

        // Frees the record at once on the main thread; from the finalizer it
        // hands the record to the main thread, which frees it at the next frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Destroy();

        // Without a record: the empty text, and setting does nothing.
        public extern string text
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Without a record: false.
        public extern bool done
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        // true shows the keyboard again with this object's settings; false hides it.
        public extern bool active
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // Hides the input line above the keyboard.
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
