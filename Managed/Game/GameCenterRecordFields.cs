using System;
using System.Collections;
using System.Globalization;

// A Game Center payload that cannot be turned into records: a field that does
// not convert (Key names it, Text is the offending value's text, null when
// the key is missing), or a payload that is not the JSON array or object
// expected (Key is null, Text is the payload).
public sealed class GameCenterRecordException : Exception
{
    public string Key { get; private set; }
    public string Text { get; private set; }

    public GameCenterRecordException(string key, string text, string message) : base(message)
    {
        Key = key;
        Text = text;
    }
}

// The field conversions of the record constructors. Numbers arrive from the
// JSON reader as doubles and are read through their text form, so a fraction
// or an out-of-range value is refused rather than rounded or wrapped.
internal static class GameCenterRecordFields
{
    private static readonly DateTime Epoch = new DateTime(1970, 1, 1, 0, 0, 0, DateTimeKind.Utc);

    // A missing key and a key holding null read the same: there is nothing.
    private static object Lookup(Hashtable table, string key)
    {
        // The factories hand a null element over as a null table; it fails at
        // the constructor's first key, whatever conversion that key has.
        if (table == null)
            throw new GameCenterRecordException(key, null,
                                                "Game Center record: the element holding \"" + key +
                                                    "\" is null, not a JSON object");
        return table[key];
    }

    private static GameCenterRecordException Refused(string key, object value, string wanted)
    {
        if (value == null)
            return new GameCenterRecordException(key, null,
                                                 "Game Center record: \"" + key + "\" is missing (" + wanted + ")");
        string text = TextForm(value);
        return new GameCenterRecordException(key, text,
                                             "Game Center record: \"" + key + "\" holds " + text + ", not " + wanted);
    }

    // A value's text form: numbers in the JSON writer's form.
    internal static string TextForm(object value)
    {
        if (value is double)
            return ((double)value).ToString("G15", CultureInfo.InvariantCulture);
        return Convert.ToString(value, CultureInfo.InvariantCulture);
    }

    public static string Text(Hashtable table, string key)
    {
        return Lookup(table, key) as string;
    }

    public static bool Flag(Hashtable table, string key)
    {
        object value = Lookup(table, key);
        if (!(value is bool))
            throw Refused(key, value, "true or false");
        return (bool)value;
    }

    public static int Int(Hashtable table, string key)
    {
        const string wanted = "a whole number from -2147483648 to 2147483647";
        object value = Lookup(table, key);
        int result;
        if (value == null ||
            !int.TryParse(TextForm(value), NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out result))
            throw Refused(key, value, wanted);
        return result;
    }

    public static float Float(Hashtable table, string key)
    {
        object value = Lookup(table, key);
        float result;
        if (value == null ||
            !float.TryParse(TextForm(value), NumberStyles.Float, CultureInfo.InvariantCulture, out result))
            throw Refused(key, value, "a number");
        return result;
    }

    // 1970-01-01 00:00:00 UTC plus the value in seconds, to the 100-nanosecond tick.
    public static DateTime Date(Hashtable table, string key)
    {
        const string wanted = "a date in seconds since 1970-01-01 00:00:00 UTC";
        object value = Lookup(table, key);
        double seconds;
        if (value == null ||
            !double.TryParse(TextForm(value), NumberStyles.Float, CultureInfo.InvariantCulture, out seconds))
            throw Refused(key, value, wanted);
        double ticks = Math.Round(seconds * TimeSpan.TicksPerSecond);
        // NaN fails both comparisons.
        if (!(ticks >= -Epoch.Ticks && ticks <= DateTime.MaxValue.Ticks - Epoch.Ticks))
            throw Refused(key, value, wanted);
        return new DateTime(Epoch.Ticks + (long)ticks, DateTimeKind.Utc);
    }

    // The payload decoded as the array the array factories expect, each
    // element handed to `make` as a table (null stays null: it fails in the
    // constructor at its first key).
    public static System.Collections.Generic.List<T> ListFromArray<T>(string payload, Func<Hashtable, T> make)
    {
        ArrayList elements = GameCenterJson.ParseJsonArray(payload);
        if (elements == null)
            throw NotA("array", payload);
        var records = new System.Collections.Generic.List<T>(elements.Count);
        foreach (object element in elements)
        {
            if (element != null && !(element is Hashtable))
                throw new GameCenterRecordException(null, GameCenterJson.Encode(element) ?? TextForm(element),
                                                    "Game Center payload: an element of the list is " +
                                                        Describe(element) + ", not a JSON object");
            records.Add(make((Hashtable)element));
        }
        return records;
    }

    public static GameCenterRecordException NotA(string what, string payload)
    {
        const int shown = 60;
        string start = payload == null ? "null"
                       : payload.Length > shown ? "\"" + payload.Substring(0, shown) + "...\""
                                                : "\"" + payload + "\"";
        return new GameCenterRecordException(null, payload,
                                             "Game Center payload is not a JSON " + what + ": " + start);
    }

    private static string Describe(object value)
    {
        if (value is ArrayList)
            return "a JSON array";
        if (value is string)
            return "the text \"" + value + "\"";
        return TextForm(value);
    }
}
