using System;
using System.Reflection;
using System.Runtime.Serialization;
using VeltoEngine;
using Object = VeltoEngine.Object;

// The GUI API's non-public members, reached by reflection: these tests are
// about the bodies and the managed logic behind them, which scripts reach
// through controls that are not built yet.
public static class GUIReach
{
    private const BindingFlags kStatic = BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Static;
    private const BindingFlags kInstance = BindingFlags.NonPublic | BindingFlags.Public | BindingFlags.Instance;

    public static object CallStatic(Type type, string name, params object[] arguments)
    {
        Type[] types = new Type[arguments.Length];
        for (int i = 0; i < arguments.Length; i++)
            types[i] = arguments[i].GetType();
        MethodInfo method = type.GetMethod(name, kStatic, null, types, null) ?? type.GetMethod(name, kStatic);
        if (method == null)
            throw new MissingMethodException(type.Name, name);
        try
        {
            return method.Invoke(null, arguments);
        }
        catch (TargetInvocationException e)
        {
            throw e.InnerException;
        }
    }

    public static object CallInstance(object target, string name, params object[] arguments)
    {
        MethodInfo method = target.GetType().GetMethod(name, kInstance);
        if (method == null)
            throw new MissingMethodException(target.GetType().Name, name);
        try
        {
            return method.Invoke(target, arguments);
        }
        catch (TargetInvocationException e)
        {
            throw e.InnerException;
        }
    }

    public static object GetStatic(Type type, string name)
    {
        PropertyInfo property = type.GetProperty(name, kStatic);
        if (property != null)
            return property.GetValue(null, null);
        return type.GetField(name, kStatic).GetValue(null);
    }

    public static void SetStatic(Type type, string name, object value)
    {
        PropertyInfo property = type.GetProperty(name, kStatic);
        if (property != null)
            property.SetValue(null, value, null);
        else
            type.GetField(name, kStatic).SetValue(null, value);
    }

    public static object GetField(object target, string name)
    {
        return target.GetType().GetField(name, kInstance).GetValue(target);
    }

    public static void SetField(object target, string name, object value)
    {
        target.GetType().GetField(name, kInstance).SetValue(target, value);
    }

    public static Type EngineType(string name)
    {
        return typeof(GUIStyle).Assembly.GetType("VeltoEngine." + name, true);
    }

    // A managed texture that carries this instance identifier and nothing
    // else: the style copy reads only the identifier.
    public static Texture TextureWithID(int instanceID)
    {
        Texture texture = (Texture)FormatterServices.GetUninitializedObject(typeof(RenderTexture));
        typeof(Object).GetField("m_InstanceID", kInstance).SetValue(texture, instanceID);
        return texture;
    }

    // The clip stack of a pass over the whole screen, with one rectangle
    // pushed; the event's mouse position decides whether the clip is enabled.
    public static void BeginClip(Event evt, Rect rect)
    {
        Type clip = EngineType("GUIClip");
        CallStatic(clip, "Begin", evt, evt.storedType);
        CallStatic(clip, "Push", evt, evt.storedType, rect, Vector2.zero, Vector2.zero, false);
    }

    public static void EndClip(Event evt)
    {
        Type clip = EngineType("GUIClip");
        CallStatic(clip, "Pop", evt, evt.storedType);
        CallStatic(clip, "End", evt.storedType);
    }

    public static bool ClipEnabled
    {
        get { return (bool)GetStatic(EngineType("GUIClip"), "enabled"); }
    }
}
