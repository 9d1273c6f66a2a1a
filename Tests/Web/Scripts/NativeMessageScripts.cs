using System;
using System.Globalization;
using System.Runtime.CompilerServices;
using System.Text;
using VeltoEngine;

// What the receivers below were called with, one line per call; the test
// takes it through NativeMessageLog.Take.
public class NativeMessageLog
{
    static StringBuilder log = new StringBuilder();

    public static void Add(string line)
    {
        log.Append(line).Append('\n');
    }

    public static string Take()
    {
        string text = log.ToString();
        log.Length = 0;
        return text;
    }

    public static string Describe(object value)
    {
        if (value == null)
            return "null";
        object[] array = value as object[];
        if (array != null)
        {
            StringBuilder text = new StringBuilder("[");
            for (int i = 0; i < array.Length; ++i)
            {
                if (i > 0)
                    text.Append(",");
                text.Append(Describe(array[i]));
            }
            return text.Append("]").ToString();
        }
        if (value is float)
            return "Single:" + ((float)value).ToString("R", CultureInfo.InvariantCulture);
        return value.GetType().Name + ":" + value.ToString();
    }
}

// Posts through the engine's plug-in entry (registered by the test).
public class NativeMessageTestBridge
{
    [MethodImpl(MethodImplOptions.InternalCall)]
    public extern static void Post(string objectName, string methodName, string argument);
}

public class NativeMessageReceiver : MonoBehaviour
{
    void OnText(string text)
    {
        NativeMessageLog.Add("OnText " + (text == null ? "null" : "'" + text + "'"));
    }

    void OnValue(object value)
    {
        NativeMessageLog.Add("OnValue " + NativeMessageLog.Describe(value));
    }

    void PostAnother(string text)
    {
        NativeMessageLog.Add("PostAnother " + text);
        NativeMessageTestBridge.Post("Receiver", "OnText", "posted during delivery");
    }
}

public class SecondNativeMessageReceiver : MonoBehaviour
{
    void OnText(string text)
    {
        NativeMessageLog.Add("Second " + text);
    }
}
