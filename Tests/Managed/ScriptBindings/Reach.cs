using System;
using System.Reflection;
using System.Runtime.Serialization;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The engine API's private internal calls, reached directly: these tests are
// about the native bodies, not the managed members that forward to them.
public static class Reach
{
    private const BindingFlags kPrivateStatic = BindingFlags.NonPublic | BindingFlags.Static;
    private const BindingFlags kPrivateInstance = BindingFlags.NonPublic | BindingFlags.Instance;

    public delegate Object InstantiateCall(Object data, ref Vector3 position, ref Quaternion rotation);

    private static readonly Action<GameObject, string> s_CreateGameObject =
        Bind<Action<GameObject, string>>(typeof(GameObject), "Internal_CreateGameObject", kPrivateStatic);
    private static readonly Func<GameObject, Type, Component> s_AddComponent =
        Bind<Func<GameObject, Type, Component>>(typeof(GameObject), "Internal_AddComponentWithType", kPrivateInstance);
    private static readonly Func<GameObject, Type, Component[]> s_GetComponentsTyped =
        Bind<Func<GameObject, Type, Component[]>>(typeof(GameObject), "GetComponentsWithCorrectReturnType",
                                                  kPrivateInstance);
    private static readonly Func<GameObject, string, Component> s_GetComponentByName =
        Bind<Func<GameObject, string, Component>>(typeof(GameObject), "GetComponentByName", kPrivateInstance);
    private static readonly Func<Object, Object> s_Clone =
        Bind<Func<Object, Object>>(typeof(Object), "Internal_CloneSingle", kPrivateStatic);
    private static readonly InstantiateCall s_Instantiate =
        Bind<InstantiateCall>(typeof(Object), "INTERNAL_CALL_Internal_InstantiateSingle", kPrivateStatic);

    private static T Bind<T>(Type owner, string name, BindingFlags flags) where T : class
    {
        MethodInfo method = owner.GetMethod(name, flags);
        if (method == null)
            throw new MissingMethodException(owner.Name, name);
        return (T)(object)Delegate.CreateDelegate(typeof(T), method);
    }

    // A new game object through the creation call alone: no managed
    // constructor runs, whatever the engine API's constructors do.
    public static GameObject NewGameObject(string name)
    {
        GameObject gameObject = (GameObject)FormatterServices.GetUninitializedObject(typeof(GameObject));
        s_CreateGameObject(gameObject, name);
        return gameObject;
    }

    public static Component AddComponent(GameObject gameObject, Type type)
    {
        return s_AddComponent(gameObject, type);
    }

    public static T AddComponent<T>(GameObject gameObject) where T : Component
    {
        return (T)s_AddComponent(gameObject, typeof(T));
    }

    public static Component[] GetComponentsTyped(GameObject gameObject, Type type)
    {
        return s_GetComponentsTyped(gameObject, type);
    }

    public static Component GetComponentByName(GameObject gameObject, string name)
    {
        return s_GetComponentByName(gameObject, name);
    }

    public static Object Clone(Object original)
    {
        return s_Clone(original);
    }

    public static Object Instantiate(Object original, Vector3 position, Quaternion rotation)
    {
        return s_Instantiate(original, ref position, ref rotation);
    }

    public static void DestroyNow(Object obj)
    {
        Object.DestroyImmediate(obj, false);
    }

    // One named step of a table test: the name goes to the log first, so a
    // failure's location comes with the case it belongs to.
    public static void RunCases(params Case[] cases)
    {
        foreach (Case c in cases)
        {
            TestCalls.Log(4, "case: " + c.Name);
            c.Run();
        }
    }
}

public sealed class Case
{
    public readonly string Name;
    public readonly Action Run;

    public Case(string name, Action run)
    {
        Name = name;
        Run = run;
    }
}

// ---- Scripts of these tests

// Named like the edge case: no namespace.
public class Mover : MonoBehaviour
{
}

// Counts its enable switches.
public class EnableCounter : MonoBehaviour
{
    public int Enables;
    public int Disables;

    void OnEnable()
    {
        Enables++;
    }

    void OnDisable()
    {
        Disables++;
    }
}

public interface IProbe
{
    int Answer();
}

public class ProbeImplementer : MonoBehaviour, IProbe
{
    public int Answer()
    {
        return 42;
    }
}

public class Finder : MonoBehaviour
{
}

// No script asset names it: adding it must make one.
[NoScript]
public class Unnamed : MonoBehaviour
{
    public bool Awoken;

    void Awake()
    {
        Awoken = true;
    }
}
