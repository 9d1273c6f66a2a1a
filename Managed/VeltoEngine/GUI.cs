using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VeltoEngine
{
    public abstract class GUIElement : Behaviour
    {
    }

    public sealed class GUIText : GUIElement
    {
    }

    public sealed class GUITexture : GUIElement
    {
    }

    // A skin is a script object: the built-in game skin is one.
    public sealed class GUISkin : ScriptableObject
    {
    }

    public class GUI
    {
        internal static extern bool usePageScrollbars
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void InternalRepaintEditorWindow();

        internal static extern Material blitMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        internal static extern Material blendMaterial
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void InitializeGUIClipTexture();

        // The GUI depth of the behaviour being dispatched.
        public static extern int depth
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_SetEnabled(bool value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_UpdateColors(ref Color color, ref Color backgroundColor,
                                                                       ref Color contentColor);
    }

    // The clip stack of a GUI pass. Calls that take the current event pass
    // its field area to native code as the native event record.
    internal sealed class GUIClip
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Begin(Event current, int type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void End(int type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void EndThroughException();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Push(Event current, int type, ref Rect screenRect,
                                                      ref Vector2 scrollOffset, ref Vector2 renderOffset,
                                                      bool resetOffset);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Pop(Event current, int type);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_SetMatrix(Event current, int type, ref Matrix4x4 m);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern Matrix4x4 GetMatrix();

        // Whether the topmost clip rectangle is visible.
        internal static extern bool enabled
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_GetAbsoluteMousePosition(out Vector2 value);

        // Each overwrites its argument with the converted value.
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Clip_Vector2(ref Vector2 pos);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Unclip_Vector2(ref Vector2 pos);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Unclip_Rect(ref Rect rect);
    }

    internal sealed class GUISettings
    {
        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_GetCursorFlashSpeed();
    }

    // What GUIStyle.Internal_Draw hands to native code in one block.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawArguments
    {
        public string text;
        public Texture image;
        public IntPtr style;
        public Rect position;
    }

    // What GUIStyle.Internal_DrawWithTextSelection hands to native code in one block.
    [StructLayout(LayoutKind.Sequential)]
    internal struct Internal_DrawWithTextSelectionArguments
    {
        public IntPtr style;
        public string text;
        public Texture image;
        public Rect position;
        public int firstPos;
        public int lastPos;
        public Color cursorColor;
        public Color selectionColor;
    }

    // Owns its native style. The static calls take that style's address,
    // which the managed side reads from m_Ptr.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class GUIStyle
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Init();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Cleanup();

        [MethodImpl(MethodImplOptions.InternalCall)]
        private extern void Internal_ApplyToCache();

        // Copies the managed settings, the owned offsets' included, into the native style.
        internal void ApplyToCache()
        {
            Internal_ApplyToCache();
        }

        // Null means the built-in font.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetDefaultFont(Font font);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_GetLineHeight(IntPtr target);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_CalcSize(IntPtr target, string text, Texture image, out Vector2 size);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern float Internal_CalcHeight(IntPtr target, string text, Texture image, float width);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_CalcMinMaxWidth(IntPtr target, string text, Texture image,
                                                            out float minWidth, out float maxWidth);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_GetCursorPixelPosition(IntPtr target, ref Rect position,
                                                                                 string text, Texture image,
                                                                                 int cursorStringIndex,
                                                                                 out Vector2 result);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern int INTERNAL_CALL_Internal_GetCursorStringIndex(IntPtr target, ref Rect position,
                                                                              string text, Texture image,
                                                                              ref Vector2 cursorPixelPosition);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void INTERNAL_CALL_Internal_DrawCursor(IntPtr target, ref Rect position, string text,
                                                                     Texture image, int pos, ref Color cursorColor);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_Draw(ref Internal_DrawArguments arguments, bool isHover, bool isActive,
                                                 bool on, bool hasKeyboardFocus);

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern void Internal_DrawWithTextSelection(ref Internal_DrawWithTextSelectionArguments arguments,
                                                                  bool isHover, bool isActive, bool on,
                                                                  bool hasKeyboardFocus,
                                                                  bool drawSelectionAsComposition);

        // The time of the last mouse or key press, for the cursor's blink.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern float Internal_GetCursorFlashOffset();
    }

    // The control identifiers of one behaviour's GUI state; native code owns
    // the list and keeps its address in m_Ptr.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class IDList
    {
#pragma warning disable 649
        internal IntPtr m_Ptr;
#pragma warning restore 649

        // Each raises when the list is gone with its behaviour.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ResetIdx(IntPtr list);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int CalculateNextFromHintList(IntPtr list, int hint);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_SkipToControlID(IntPtr list, int id);
    }

    public class GUIUtility
    {
        public static int Internal_GetKeyboardControl() { return 0; }
        public static void Internal_SetKeyboardControl(int value) { }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern IDList GetInGameWindowsIDList();

        // 0 is the game skin; there are no others in the player.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern GUISkin Internal_LoadSkin(int skinIndex);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_ExitGUI();

        internal static extern bool textFieldInput
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        // A process-wide text, not the system pasteboard.
        public static extern string systemCopyBuffer
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetKeyboardScriptInstanceID(int instanceID);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool CurrentScriptHasKeyboardFocus();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int GetKeyboardDirection();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetKeyboardDirection(int value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetHasKeyboardControl(bool value);

        // Takes effect only while an event is being dispatched.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetMouseUsed(bool value);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern bool GetMouseUsed();

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void SetDidGUIWindowsEatLastEvent(bool value);
    }
}
