using System;
using System.Globalization;
using System.Reflection;
using System.Reflection.Emit;

// A text rewritten several times a second (the run clock, the score board)
// built without garbage: its composite format is taken apart once, each
// value is formatted with the invariant culture into a char buffer by the
// runtime's own number formatting (so exactly as string.Format would), and
// the result is copied into a string kept for each length (made up front for
// short texts) and rewritten in place.
//
// The runtime formats a number into a buffer through TryFormat, whose span
// parameters the reference assemblies the scripts are compiled against do
// not have: a small dynamic method, made once, calls it. A runtime without
// it leaves every text to string.Format.
//
// Rewriting a string is sound here only because of how these strings are
// used: the engine copies a text mesh's text when it is assigned, and the
// strings go nowhere else. So a returned string is for assigning at once; the
// next call may change it. The same text twice returns the same string
// unchanged. A format this does not read (alignment, braces in or after an
// item's format, a missing argument) and a text longer than the buffer go
// through string.Format, garbage and all, and so do its errors.
public sealed class FormattedText
{
    const int Longest = 64;
    const int ShortLength = 16;

    enum Kind
    {
        Literal,
        Item
    }

    struct Piece
    {
        public Kind kind;
        public string literal;
        public int argument;
        // Null: the value's default form.
        public string format;
    }

    enum ArgumentKind
    {
        Float,
        Int,
        Text
    }

    struct Argument
    {
        public ArgumentKind kind;
        public float single;
        public int integer;
        public string text;
    }

    // Formats a value into `into` from `at` on, as value.TryFormat does.
    delegate bool ValueWriter<T>(T value, char[] into, int at, string format, IFormatProvider provider,
                                 out int written);

    static readonly ValueWriter<float> FloatWriter = MakeWriter<float>();
    static readonly ValueWriter<int> IntWriter = MakeWriter<int>();

    // value.TryFormat(new Span<char>(into, at, into.Length - at), out written,
    // format.AsSpan(), provider); null when the runtime has no such method.
    static ValueWriter<T> MakeWriter<T>()
    {
        Type span = Type.GetType("System.Span`1");
        Type readOnlySpan = Type.GetType("System.ReadOnlySpan`1");
        Type extensions = Type.GetType("System.MemoryExtensions");
        if (span == null || readOnlySpan == null || extensions == null)
            return null;
        span = span.MakeGenericType(typeof(char));
        readOnlySpan = readOnlySpan.MakeGenericType(typeof(char));
        MethodInfo tryFormat = typeof(T).GetMethod(
            "TryFormat", new[] { span, typeof(int).MakeByRefType(), readOnlySpan, typeof(IFormatProvider) });
        ConstructorInfo slice = span.GetConstructor(new[] { typeof(char[]), typeof(int), typeof(int) });
        MethodInfo asSpan = extensions.GetMethod("AsSpan", new[] { typeof(string) });
        if (tryFormat == null || slice == null || asSpan == null || asSpan.ReturnType != readOnlySpan)
            return null;
        var method = new DynamicMethod("Write" + typeof(T).Name, typeof(bool),
                                       new[] { typeof(T), typeof(char[]), typeof(int), typeof(string),
                                               typeof(IFormatProvider), typeof(int).MakeByRefType() },
                                       typeof(FormattedText).Module);
        ILGenerator il = method.GetILGenerator();
        il.Emit(OpCodes.Ldarga_S, (byte)0);
        il.Emit(OpCodes.Ldarg_1);
        il.Emit(OpCodes.Ldarg_2);
        il.Emit(OpCodes.Ldarg_1);
        il.Emit(OpCodes.Ldlen);
        il.Emit(OpCodes.Conv_I4);
        il.Emit(OpCodes.Ldarg_2);
        il.Emit(OpCodes.Sub);
        il.Emit(OpCodes.Newobj, slice);
        il.Emit(OpCodes.Ldarg_S, (byte)5);
        il.Emit(OpCodes.Ldarg_3);
        il.Emit(OpCodes.Call, asSpan);
        il.Emit(OpCodes.Ldarg_S, (byte)4);
        il.Emit(OpCodes.Call, tryFormat);
        il.Emit(OpCodes.Ret);
        return (ValueWriter<T>)method.CreateDelegate(typeof(ValueWriter<T>));
    }

    readonly string composite;
    readonly Piece[] pieces;
    readonly int arguments;
    readonly char[] chars = new char[Longest];
    readonly string[] byLength = new string[Longest + 1];
    string last;

    public FormattedText(string compositeFormat)
    {
        composite = compositeFormat;
        if (FloatWriter != null && IntWriter != null)
            pieces = Parse(compositeFormat, out arguments);
        // The short lengths up front, so that a clock or a score gaining or
        // losing a digit makes no string either; longer ones on first use.
        if (pieces != null)
            for (int length = 1; length <= ShortLength; ++length)
                byLength[length] = new string(' ', length);
    }

    public string Format(float value)
    {
        if (pieces == null || arguments > 1)
            return string.Format(CultureInfo.InvariantCulture, composite, value);
        Argument first = new Argument { kind = ArgumentKind.Float, single = value };
        Argument none = new Argument();
        int length = Write(first, none);
        return length < 0 ? string.Format(CultureInfo.InvariantCulture, composite, value) : Commit(length);
    }

    public string Format(int value)
    {
        if (pieces == null || arguments > 1)
            return string.Format(CultureInfo.InvariantCulture, composite, value);
        Argument first = new Argument { kind = ArgumentKind.Int, integer = value };
        Argument none = new Argument();
        int length = Write(first, none);
        return length < 0 ? string.Format(CultureInfo.InvariantCulture, composite, value) : Commit(length);
    }

    public string Format(string text, int value)
    {
        if (pieces == null || arguments > 2)
            return string.Format(CultureInfo.InvariantCulture, composite, text, value);
        Argument first = new Argument { kind = ArgumentKind.Text, text = text };
        Argument second = new Argument { kind = ArgumentKind.Int, integer = value };
        int length = Write(first, second);
        return length < 0 ? string.Format(CultureInfo.InvariantCulture, composite, text, value) : Commit(length);
    }

    // Literal text with "{{" and "}}" for braces, and items "{n}" or
    // "{n:format}"; null for anything else. `arguments` is one more than the
    // highest item number.
    static Piece[] Parse(string format, out int arguments)
    {
        arguments = 0;
        if (format == null)
            return null;
        var pieces = new System.Collections.Generic.List<Piece>();
        var literal = new System.Text.StringBuilder();
        int at = 0;
        while (at < format.Length)
        {
            char c = format[at];
            if (c == '}')
            {
                if (at + 1 >= format.Length || format[at + 1] != '}')
                    return null;
                literal.Append('}');
                at += 2;
                continue;
            }
            if (c != '{')
            {
                literal.Append(c);
                ++at;
                continue;
            }
            if (at + 1 < format.Length && format[at + 1] == '{')
            {
                literal.Append('{');
                at += 2;
                continue;
            }
            // "}}" right after an item may belong to the item's format.
            int close = format.IndexOf('}', at + 1);
            if (close < 0 || close + 1 < format.Length && format[close + 1] == '}')
                return null;
            string item = format.Substring(at + 1, close - at - 1);
            int colon = item.IndexOf(':');
            string number = colon < 0 ? item : item.Substring(0, colon);
            string itemFormat = colon < 0 ? null : item.Substring(colon + 1);
            if (number.Length == 0 || number.Length > 2 || itemFormat != null && itemFormat.IndexOf('{') >= 0)
                return null;
            int argument = 0;
            foreach (char digit in number)
            {
                if (digit < '0' || digit > '9')
                    return null;
                argument = argument * 10 + (digit - '0');
            }
            if (literal.Length > 0)
            {
                pieces.Add(new Piece { kind = Kind.Literal, literal = literal.ToString() });
                literal.Length = 0;
            }
            pieces.Add(new Piece { kind = Kind.Item, argument = argument, format = itemFormat });
            arguments = Math.Max(arguments, argument + 1);
            at = close + 1;
        }
        if (literal.Length > 0)
            pieces.Add(new Piece { kind = Kind.Literal, literal = literal.ToString() });
        return pieces.ToArray();
    }

    // The text's length in `chars`, or -1 when it does not fit.
    int Write(Argument first, Argument second)
    {
        int length = 0;
        for (int i = 0; i < pieces.Length; ++i)
        {
            int written = pieces[i].kind == Kind.Literal ? Put(pieces[i].literal, length)
                                                         : Put(pieces[i].argument == 0 ? first : second,
                                                               pieces[i].format, length);
            if (written < 0)
                return -1;
            length += written;
        }
        return length;
    }

    // The characters written at `at`, or -1 when they do not fit.
    int Put(Argument value, string format, int at)
    {
        int written;
        bool fits;
        if (value.kind == ArgumentKind.Float)
            fits = FloatWriter(value.single, chars, at, format, CultureInfo.InvariantCulture, out written);
        else if (value.kind == ArgumentKind.Int)
            fits = IntWriter(value.integer, chars, at, format, CultureInfo.InvariantCulture, out written);
        else
            // A string takes no format; null shows as nothing.
            return Put(value.text ?? "", at);
        return fits ? written : -1;
    }

    int Put(string text, int at)
    {
        if (text.Length > chars.Length - at)
            return -1;
        text.CopyTo(0, chars, at, text.Length);
        return text.Length;
    }

    bool Same(string text)
    {
        for (int i = 0; i < text.Length; ++i)
            if (text[i] != chars[i])
                return false;
        return true;
    }

    string Commit(int length)
    {
        if (last != null && last.Length == length && Same(last))
            return last;
        string target = byLength[length];
        if (target == null)
        {
            target = new string(' ', length);
            byLength[length] = target;
        }
        unsafe
        {
            fixed (char* to = target)
            {
                for (int i = 0; i < length; ++i)
                    to[i] = chars[i];
            }
        }
        last = target;
        return target;
    }
}
