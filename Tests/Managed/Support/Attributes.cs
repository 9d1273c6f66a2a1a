using System;

namespace VeltoTesting
{
    // A public method carrying it is one test: the runner registers it as the
    // gtest case Class.Method. A void method runs once; one returning
    // IEnumerator is stepped by the runner, one engine frame per
    // `yield return null` and n frames per `yield return n`.
    [AttributeUsage(AttributeTargets.Method, Inherited = false)]
    public sealed class TestAttribute : Attribute
    {
    }

    // The data builder writes no script asset for a MonoBehaviour or
    // ScriptableObject class carrying it, for tests of classes no script names.
    [AttributeUsage(AttributeTargets.Class, Inherited = false)]
    public sealed class NoScriptAttribute : Attribute
    {
    }
}
