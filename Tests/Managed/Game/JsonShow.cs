using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

// A canonical text of a decoded (or to-be-encoded) value, so that tables
// compare structures: objects with their keys sorted as {a = 1, b = 2},
// lists as [1, 2], texts quoted, numbers in their round-trip form.
public static class JsonShow
{
    public static string Show(object value)
    {
        if (value == null)
            return "null";
        if (value is string)
            return "\"" + value + "\"";
        if (value is bool)
            return (bool)value ? "true" : "false";
        if (value is double)
            return ((double)value).ToString("R", CultureInfo.InvariantCulture);
        if (value is Hashtable)
        {
            var keys = new List<string>();
            foreach (object key in ((Hashtable)value).Keys)
                keys.Add((string)key);
            keys.Sort(string.CompareOrdinal);
            var text = new StringBuilder("{");
            foreach (string key in keys)
                text.Append(text.Length > 1 ? ", " : "").Append(key).Append(" = ").Append(Show(((Hashtable)value)[key]));
            return text.Append('}').ToString();
        }
        if (value is IList)
        {
            var text = new StringBuilder("[");
            foreach (object element in (IList)value)
                text.Append(text.Length > 1 ? ", " : "").Append(Show(element));
            return text.Append(']').ToString();
        }
        return "<" + value.GetType().Name + " " + Convert.ToString(value, CultureInfo.InvariantCulture) + ">";
    }

    // What Decode makes of the text: the value, and where it failed if it
    // did; an exception out of Decode by its type.
    public static string Outcome(string json)
    {
        try
        {
            object value = GameCenterJson.Decode(json);
            return Show(value) + (GameCenterJson.LastReadSucceeded()
                                      ? ""
                                      : " failing at " + GameCenterJson.LastErrorPosition());
        }
        catch (Exception thrown)
        {
            return thrown.GetType().Name;
        }
    }

    public static ArrayList List(params object[] elements)
    {
        return new ArrayList(elements);
    }

    public static Hashtable Table(params object[] keysAndValues)
    {
        var table = new Hashtable();
        for (int i = 0; i < keysAndValues.Length; i += 2)
            table[keysAndValues[i]] = keysAndValues[i + 1];
        return table;
    }

    // `depth` lists, each holding the next, the innermost empty.
    public static ArrayList NestedLists(int depth)
    {
        var outer = new ArrayList();
        ArrayList inner = outer;
        for (int i = 1; i < depth; i++)
        {
            var next = new ArrayList();
            inner.Add(next);
            inner = next;
        }
        return outer;
    }
}
