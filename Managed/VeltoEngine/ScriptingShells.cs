using System;

// Classes the script manager caches by name when the engine assembly loads.
// They are shells here: their members come with the subsystems that give them
// behaviour. Value types keep their native field layouts once they have fields.
namespace VeltoEngine
{
    public struct Vector2 { }
    public struct Vector3 { }
    public struct Vector4 { }
    public struct Rect { }
    public struct Quaternion { }
    public struct Matrix4x4 { }
    public struct Resolution { }
    public struct Particle { }
    public struct Color { }
    public struct Color32 { }
    public struct LayerMask { }
    public struct BoneWeight { }
    public struct Keyframe { }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class SerializeField : Attribute { }
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute { }
    public sealed class SerializePrivateVariables : Attribute { }

    public class YieldInstruction { }
    public sealed class WaitForSeconds : YieldInstruction { }
    public sealed class WaitForFixedUpdate : YieldInstruction { }
    public sealed class WaitForEndOfFrame : YieldInstruction { }
    public sealed class Coroutine : YieldInstruction { }
    public class AsyncOperation : YieldInstruction { }
    public sealed class AssetBundleRequest : AsyncOperation { }
    public sealed class AssetBundleCreateRequest : AsyncOperation { }

    public sealed class iPhoneKeyboard { }
    public class Collision { }
    public sealed class Event { }
    public sealed class GUIStyle { }
    public sealed class AnimationCurve { }
    public sealed class AnimationEvent { }
    public struct CacheIndex { }
    public sealed class IDList { }

    public sealed class AttributeHelperEngine
    {
        public static Type[] GetRequiredComponents(Type klass) { return null; }
        public static bool CheckIsEditorScript(Type klass) { return false; }
    }

    public class GUIUtility
    {
        public static int Internal_GetKeyboardControl() { return 0; }
        public static void Internal_SetKeyboardControl(int value) { }
    }

    public sealed class Application
    {
        public static void CallLogCallback(string logString, string stackTrace, int type) { }

        // Written as a PNG under the player's Documents folder at the next present.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void CaptureScreenshot(string filename);

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.InternalCall)]
        public static extern void OpenURL(string url);
    }
}
