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

    public partial class GUI
    {
        private static bool s_Enabled = true;

        // Controls of a disabled GUI draw but take no input; native drawing
        // reads the flag too.
        public static bool enabled
        {
            get { return s_Enabled; }
            set
            {
                s_Enabled = value;
                Internal_SetEnabled(value);
            }
        }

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

        internal static void Internal_UpdateColors(Color color, Color backgroundColor, Color contentColor)
        {
            INTERNAL_CALL_Internal_UpdateColors(ref color, ref backgroundColor, ref contentColor);
        }
    }

    // The clip stack of a GUI pass. Calls that take the current event pass
    // its field area to native code as the native event record.
    internal sealed partial class GUIClip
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
        internal static extern void GetMatrix(out Matrix4x4 value);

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

        internal static void Push(Event current, int type, Rect screenRect, Vector2 scrollOffset,
                                  Vector2 renderOffset, bool resetOffset)
        {
            INTERNAL_CALL_Push(current, type, ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }

        internal static void SetMatrix(Event current, int type, Matrix4x4 m)
        {
            INTERNAL_CALL_SetMatrix(current, type, ref m);
        }

        internal static Vector2 GetAbsoluteMousePosition()
        {
            Vector2 value;
            INTERNAL_GetAbsoluteMousePosition(out value);
            return value;
        }

        // A screen point in the innermost clip rectangle's coordinates.
        internal static Vector2 Clip(Vector2 absolutePos)
        {
            INTERNAL_CALL_Clip_Vector2(ref absolutePos);
            return absolutePos;
        }

        internal static Vector2 Unclip(Vector2 pos)
        {
            INTERNAL_CALL_Unclip_Vector2(ref pos);
            return pos;
        }

        internal static Rect Unclip(Rect rect)
        {
            INTERNAL_CALL_Unclip_Rect(ref rect);
            return rect;
        }
    }

    // The control identifiers of one behaviour's GUI state; native code owns
    // the list and keeps its address in m_Ptr.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class IDList
    {
        internal IntPtr m_Ptr;
        // The keyboard-focusable ids of the current pass, in registration order.
        internal System.Collections.ArrayList m_FocusableIDs;

        // Each raises when the list is gone with its behaviour.
        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void ResetIdx(IntPtr list);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern int CalculateNextFromHintList(IntPtr list, int hint);

        [MethodImpl(MethodImplOptions.InternalCall)]
        internal static extern void Internal_SkipToControlID(IntPtr list, int id);
    }

    public partial class GUIUtility
    {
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
