using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

// A small JSON reader and writer for the Game Center payloads. Decoded values
// are Hashtable (objects), ArrayList (arrays), string, double (every number),
// bool and null.
//
// The reader is lenient on purpose, because the bridge's payloads have always
// been read this way: stray, leading, trailing and repeated commas are
// skipped, a missing comma between members is accepted, keywords are matched
// without looking at the next character, and text after the first value is
// ignored. Anything it cannot read fails the whole read, wherever it stands:
// Decode returns null and errorPosition holds where the value, key or token
// that failed began (before its whitespace). That covers an unterminated
// string, a key without its ':', an object or array left open, and a number
// run that is no number or does not fit a double (1e400); nothing raises out
// of Decode.
//
// Payloads come from outside the program, so nesting is bounded: a value
// nested deeper than MaxDepth objects and arrays fails the decode at its
// opener, and Encode refuses one, instead of overflowing the stack.
public static class GameCenterJson
{
    public const int EndOfInput = 0;
    public const int ObjectStart = 1;
    public const int ObjectEnd = 2;
    public const int ArrayStart = 3;
    public const int ArrayEnd = 4;
    public const int NameSeparator = 5;
    public const int ValueSeparator = 6;
    public const int StringStart = 7;
    public const int NumberStart = 8;
    public const int TrueWord = 9;
    public const int FalseWord = 10;
    public const int NullWord = 11;

    // The bridge nests two levels; 64 leaves room for anything sensible.
    internal const int MaxDepth = 64;

    // A \uXXXX escape is kept, not decoded: its four characters as they stand,
    // wrapped in these markers.
    internal const string UnicodeEscapeOpen = "&#x";
    internal const string UnicodeEscapeClose = ";";

    private const int WriteBufferCapacity = 2000;
    private const string ElementSeparator = ", ";

    // Class-wide, set by every Decode; main thread only.
    internal static int errorPosition = -1;
    internal static string lastInput = "";

    // Unwinds a decode that went too deep; Decode turns it into a failure at
    // the opener.
    private sealed class NestingTooDeep : Exception
    {
        public readonly int position;

        public NestingTooDeep(int position)
        {
            this.position = position;
        }
    }

    public static object Decode(string json)
    {
        lastInput = json;
        if (json == null)
            return null;
        char[] text = json.ToCharArray();
        int index = 0;
        bool success = true;
        object value;
        try
        {
            value = ReadValue(text, ref index, ref success, 0);
        }
        catch (NestingTooDeep tooDeep)
        {
            errorPosition = tooDeep.position;
            return null;
        }
        errorPosition = success ? -1 : index;
        return success ? value : null;
    }

    public static string Encode(object value)
    {
        var buffer = new StringBuilder(WriteBufferCapacity);
        return WriteValue(value, buffer, 0) ? buffer.ToString() : null;
    }

    public static bool LastReadSucceeded()
    {
        return errorPosition == -1;
    }

    public static int LastErrorPosition()
    {
        return errorPosition;
    }

    // Up to 21 characters of the last decoded text around the failure.
    public static string TextNearError()
    {
        // After Decode(null) the position of an earlier failure is kept but
        // there is no text to show.
        if (errorPosition == -1 || lastInput == null)
            return "";
        int start = Math.Max(errorPosition - 5, 0);
        int end = Math.Min(errorPosition + 15, lastInput.Length - 1);
        return start > end ? "" : lastInput.Substring(start, end - start + 1);
    }

    public static ArrayList ParseJsonArray(string json)
    {
        return Decode(json) as ArrayList;
    }

    public static Hashtable ParseJsonObject(string json)
    {
        return Decode(json) as Hashtable;
    }

    public static string EncodeAsJson(IList list)
    {
        return Encode(list);
    }

    public static string EncodeAsJson(Hashtable table)
    {
        return Encode(table);
    }

    // ---- reading ----

    private static bool IsWhitespace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    private static void SkipWhitespace(char[] json, ref int index)
    {
        while (index < json.Length && IsWhitespace(json[index]))
            index++;
    }

    private static bool Matches(char[] json, int index, string word)
    {
        if (json.Length - index < word.Length)
            return false;
        for (int i = 0; i < word.Length; i++)
        {
            if (json[index + i] != word[i])
                return false;
        }
        return true;
    }

    internal static int ReadToken(char[] json, ref int index)
    {
        SkipWhitespace(json, ref index);
        if (index == json.Length)
            return EndOfInput;
        char c = json[index];
        index++;
        switch (c)
        {
            case '{':
                return ObjectStart;
            case '}':
                return ObjectEnd;
            case '[':
                return ArrayStart;
            case ']':
                return ArrayEnd;
            case ',':
                return ValueSeparator;
            case '"':
                return StringStart;
            case ':':
                return NameSeparator;
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return NumberStart;
        index--;
        if (Matches(json, index, "false"))
        {
            index += 5;
            return FalseWord;
        }
        if (Matches(json, index, "true"))
        {
            index += 4;
            return TrueWord;
        }
        if (Matches(json, index, "null"))
        {
            index += 4;
            return NullWord;
        }
        return EndOfInput;
    }

    internal static int PeekToken(char[] json, int index)
    {
        return ReadToken(json, ref index);
    }

    // On failure `success` is cleared and `index` is left where reading
    // failed; the callers stop at once, so the innermost failure is the one
    // reported.
    private static object ReadValue(char[] json, ref int index, ref bool success, int depth)
    {
        int start = index;
        switch (PeekToken(json, index))
        {
            case StringStart:
            {
                string text = ReadString(json, ref index);
                if (text == null)
                    return Failed(start, ref index, ref success);
                return text;
            }
            case NumberStart:
            {
                double number;
                if (!ReadNumber(json, ref index, out number))
                    return Failed(start, ref index, ref success);
                return number;
            }
            case ObjectStart:
            case ArrayStart:
                if (depth >= MaxDepth)
                {
                    SkipWhitespace(json, ref index);
                    throw new NestingTooDeep(index);
                }
                return PeekToken(json, index) == ObjectStart
                           ? (object)ReadObject(json, ref index, ref success, depth + 1)
                           : ReadArray(json, ref index, ref success, depth + 1);
            case TrueWord:
                ReadToken(json, ref index);
                return true;
            case FalseWord:
                ReadToken(json, ref index);
                return false;
            case NullWord:
                ReadToken(json, ref index);
                return null;
        }
        return Failed(start, ref index, ref success);
    }

    private static object Failed(int at, ref int index, ref bool success)
    {
        index = at;
        success = false;
        return null;
    }

    // `depth` counts this object.
    private static Hashtable ReadObject(char[] json, ref int index, ref bool success, int depth)
    {
        var table = new Hashtable();
        ReadToken(json, ref index);
        while (true)
        {
            int at = index;
            switch (PeekToken(json, index))
            {
                case EndOfInput:
                    Failed(at, ref index, ref success);
                    return null;
                case ValueSeparator:
                    ReadToken(json, ref index);
                    continue;
                case ObjectEnd:
                    ReadToken(json, ref index);
                    return table;
            }
            string key = ReadString(json, ref index);
            if (key == null)
            {
                Failed(at, ref index, ref success);
                return null;
            }
            at = index;
            if (ReadToken(json, ref index) != NameSeparator)
            {
                Failed(at, ref index, ref success);
                return null;
            }
            object value = ReadValue(json, ref index, ref success, depth);
            if (!success)
                return null;
            table[key] = value;
        }
    }

    // `depth` counts this array.
    private static ArrayList ReadArray(char[] json, ref int index, ref bool success, int depth)
    {
        var list = new ArrayList();
        ReadToken(json, ref index);
        while (true)
        {
            int at = index;
            switch (PeekToken(json, index))
            {
                case EndOfInput:
                    Failed(at, ref index, ref success);
                    return null;
                case ValueSeparator:
                    ReadToken(json, ref index);
                    continue;
                case ArrayEnd:
                    ReadToken(json, ref index);
                    return list;
            }
            object value = ReadValue(json, ref index, ref success, depth);
            if (!success)
                return null;
            list.Add(value);
        }
    }

    // The first character is taken as the opening quote without a check, so
    // a key that is not a string is read from its first character on.
    internal static string ReadString(char[] json, ref int index)
    {
        SkipWhitespace(json, ref index);
        if (index == json.Length)
            return null;
        index++;
        var text = new StringBuilder();
        while (true)
        {
            if (index == json.Length)
                return null;
            char c = json[index++];
            if (c == '"')
                return text.ToString();
            if (c != '\\')
            {
                text.Append(c);
                continue;
            }
            if (index == json.Length)
                return null;
            c = json[index++];
            switch (c)
            {
                case '"':
                case '\\':
                case '/':
                    text.Append(c);
                    break;
                case 'b':
                    text.Append('\b');
                    break;
                case 'f':
                    text.Append('\f');
                    break;
                case 'n':
                    text.Append('\n');
                    break;
                case 'r':
                    text.Append('\r');
                    break;
                case 't':
                    text.Append('\t');
                    break;
                case 'u':
                    if (json.Length - index < 4)
                        return null;
                    text.Append(UnicodeEscapeOpen).Append(json, index, 4).Append(UnicodeEscapeClose);
                    index += 4;
                    break;
                default:
                    // An unknown escape is dropped with its backslash.
                    break;
            }
        }
    }

    private static bool IsNumberCharacter(char c)
    {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    }

    // The last index of the run of number characters starting at `index`.
    internal static int NumberEnd(char[] json, int index)
    {
        int last = index;
        while (last < json.Length && IsNumberCharacter(json[last]))
            last++;
        return last - 1;
    }

    // False for a run that is no number (a lone '-', "1-2", two exponents,
    // two points) or that is too large for a double.
    internal static bool ReadNumber(char[] json, ref int index, out double number)
    {
        SkipWhitespace(json, ref index);
        int last = NumberEnd(json, index);
        string run = new string(json, index, last - index + 1);
        index = last + 1;
        return double.TryParse(run, NumberStyles.Float, CultureInfo.InvariantCulture, out number) &&
               !double.IsInfinity(number);
    }

    // ---- writing ----

    // `depth` is the number of objects and arrays around `value`.
    private static bool WriteValue(object value, StringBuilder buffer, int depth)
    {
        if (value == null)
        {
            buffer.Append("null");
            return true;
        }
        bool nests = value is Array || value is Hashtable || value is IDictionary<string, string> || value is IList;
        if (nests && depth >= MaxDepth)
            return false;
        if (value is Array)
            return WriteArray(new ArrayList((Array)value), buffer, depth + 1);
        if (value is string)
        {
            WriteString((string)value, buffer);
            return true;
        }
        if (value is char)
        {
            WriteString(value.ToString(), buffer);
            return true;
        }
        if (value is Hashtable)
            return WriteObject((Hashtable)value, buffer, depth + 1);
        if (value is IDictionary<string, string>)
        {
            WriteTextDictionary((IDictionary<string, string>)value, buffer);
            return true;
        }
        if (value is IList)
            return WriteArray((IList)value, buffer, depth + 1);
        if (value is bool)
        {
            buffer.Append((bool)value ? "true" : "false");
            return true;
        }
        if (IsNumber(value))
            return WriteNumber(Convert.ToDouble(value, CultureInfo.InvariantCulture), buffer);
        return false;
    }

    private static bool IsNumber(object value)
    {
        return value is sbyte || value is byte || value is short || value is ushort || value is int ||
               value is uint || value is long || value is ulong || value is float || value is double;
    }

    private static bool WriteObject(Hashtable table, StringBuilder buffer, int depth)
    {
        buffer.Append('{');
        bool first = true;
        foreach (DictionaryEntry entry in table)
        {
            if (!first)
                buffer.Append(ElementSeparator);
            first = false;
            WriteString(Convert.ToString(entry.Key, CultureInfo.InvariantCulture), buffer);
            buffer.Append(':');
            if (!WriteValue(entry.Value, buffer, depth))
                return false;
        }
        buffer.Append('}');
        return true;
    }

    private static void WriteTextDictionary(IDictionary<string, string> dictionary, StringBuilder buffer)
    {
        buffer.Append('{');
        bool first = true;
        foreach (KeyValuePair<string, string> entry in dictionary)
        {
            if (!first)
                buffer.Append(ElementSeparator);
            first = false;
            WriteString(entry.Key, buffer);
            buffer.Append(':');
            if (entry.Value == null)
                buffer.Append("null");
            else
                WriteString(entry.Value, buffer);
        }
        buffer.Append('}');
    }

    private static bool WriteArray(IList list, StringBuilder buffer, int depth)
    {
        buffer.Append('[');
        for (int i = 0; i < list.Count; i++)
        {
            if (i > 0)
                buffer.Append(ElementSeparator);
            if (!WriteValue(list[i], buffer, depth))
                return false;
        }
        buffer.Append(']');
        return true;
    }

    internal static void WriteString(string text, StringBuilder buffer)
    {
        buffer.Append('"');
        foreach (char c in text)
        {
            switch (c)
            {
                case '"':
                    buffer.Append("\\\"");
                    break;
                case '\\':
                    buffer.Append("\\\\");
                    break;
                case '\b':
                    buffer.Append("\\b");
                    break;
                case '\f':
                    buffer.Append("\\f");
                    break;
                case '\n':
                    buffer.Append("\\n");
                    break;
                case '\r':
                    buffer.Append("\\r");
                    break;
                case '\t':
                    buffer.Append("\\t");
                    break;
                default:
                    if (c >= 0x20 && c <= 0x7E)
                        buffer.Append(c);
                    else
                        buffer.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
                    break;
            }
        }
        buffer.Append('"');
    }

    // General format, up to 15 significant digits. NaN and the infinities
    // have no JSON form: written as text they would make output no JSON
    // reader (this one included) accepts.
    internal static bool WriteNumber(double number, StringBuilder buffer)
    {
        if (double.IsNaN(number) || double.IsInfinity(number))
            return false;
        buffer.Append(number.ToString("G15", CultureInfo.InvariantCulture));
        return true;
    }
}
