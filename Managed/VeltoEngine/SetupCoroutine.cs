using System;
using System.Reflection;

namespace VeltoEngine
{
    // Native code calls a script method through here when its argument does not
    // fit the method's parameter as it is: reflection converts it.
    internal class SetupCoroutine
    {
        private const BindingFlags kMemberFlags =
            BindingFlags.InvokeMethod | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Instance;
        private const BindingFlags kStaticFlags =
            BindingFlags.InvokeMethod | BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static;

        public static object InvokeMember(object behaviour, string name, object variable)
        {
            object[] args = null;
            if (variable != null)
                args = new object[] { variable };
            return behaviour.GetType().InvokeMember(name, kMemberFlags, null, behaviour, args, null, null, null);
        }

        public static object InvokeStatic(Type klass, string name, object variable)
        {
            object[] args = null;
            if (variable != null)
                args = new object[] { variable };
            return klass.InvokeMember(name, kStaticFlags, null, null, args, null, null, null);
        }
    }
}
