using System;
using System.Collections;

// Attributes the engine reads from script classes and fields, and the helper
// native code asks about them. The script manager finds these by name.
namespace VeltoEngine
{
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class SerializeField : Attribute { }
    [AttributeUsage(AttributeTargets.Field)]
    public sealed class HideInInspector : Attribute { }
    public sealed class SerializePrivateVariables : Attribute { }

    // Components a script needs on its game object: adding the script adds
    // those the object lacks first, and they cannot be removed while the
    // script is there. A class may carry several.
    [AttributeUsage(AttributeTargets.Class, AllowMultiple = true)]
    public sealed class RequiredComponentAttribute : Attribute
    {
        // Unused slots stay null.
        internal Type m_Type0;
        internal Type m_Type1;
        internal Type m_Type2;

        public RequiredComponentAttribute(Type requiredComponent)
        {
            m_Type0 = requiredComponent;
        }
    }

    // The script also runs in the editor, outside play mode.
    public sealed class RunInEditModeAttribute : Attribute
    {
        public RunInEditModeAttribute()
        {
        }
    }

    // A label for tools; the engine does not read it.
    public sealed class ScriptLabelAttribute : Attribute
    {
        // Kept for tools that read attributes by reflection.
#pragma warning disable 414
        private string m_Label;
#pragma warning restore 414

        public ScriptLabelAttribute(string label)
        {
            m_Label = label;
        }
    }

    // Rules that script compilers' tooling checks scripts against.
    public enum ScriptRule
    {
        UnusedVariable,
        UnreachableCode,
        ImplicitConversion,
        HiddenMember,
    }

    // Names the rule a declaration is exempt from, for script compilers'
    // tooling; the engine does not read it.
    public sealed class RuleNameAttribute : Attribute
    {
        private readonly string m_Name;

        public RuleNameAttribute(ScriptRule rule)
        {
            m_Name = rule.ToString();
        }

        public RuleNameAttribute(string name)
        {
            m_Name = name;
        }

        public override string ToString()
        {
            return m_Name;
        }
    }

    // Marks a declaration for tools; the engine does not read it.
    public sealed class ToolMarkerAttribute : Attribute
    {
        public ToolMarkerAttribute()
        {
        }
    }

    // What native code asks about a script class. Both walk the class and its
    // bases up to, not including, MonoBehaviour, and each class counts only
    // the attributes it declares itself.
    public static class AttributeHelperEngine
    {
        // Null when no class of the walk requires anything. A script deriving
        // directly from MonoBehaviour with one attribute gets its three slots
        // as they are, nulls included (the common case, without a list);
        // otherwise only the types given, most derived class first, each
        // class's attributes and slots in order, duplicates kept.
        public static Type[] GetRequiredComponents(Type klass)
        {
            ArrayList required = null;
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                object[] attributes = klass.GetCustomAttributes(typeof(RequiredComponentAttribute), false);
                Type baseType = klass.BaseType;
                foreach (RequiredComponentAttribute attribute in attributes)
                {
                    if (required == null && attributes.Length == 1 && baseType == typeof(MonoBehaviour))
                        return new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 };
                    if (required == null)
                        required = new ArrayList();
                    if (attribute.m_Type0 != null)
                        required.Add(attribute.m_Type0);
                    if (attribute.m_Type1 != null)
                        required.Add(attribute.m_Type1);
                    if (attribute.m_Type2 != null)
                        required.Add(attribute.m_Type2);
                }
                klass = baseType;
            }
            return required == null ? null : (Type[])required.ToArray(typeof(Type));
        }

        public static bool CheckIsEditorScript(Type klass)
        {
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                if (klass.GetCustomAttributes(typeof(RunInEditModeAttribute), false).Length > 0)
                    return true;
                klass = klass.BaseType;
            }
            return false;
        }
    }
}
