using System;

// Attributes the engine reads from script classes and fields, and the helper
// native code asks about them. The script manager finds these by name.
namespace VeltoEngine
{
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class SerializeField : Attribute { }
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute { }
    public sealed class SerializePrivateVariables : Attribute { }

    public sealed class AttributeHelperEngine
    {
        public static Type[] GetRequiredComponents(Type klass) { return null; }
        public static bool CheckIsEditorScript(Type klass) { return false; }
    }
}
