using System;
using System.Collections;
using System.Collections.Generic;
using VeltoTesting;

// The JSON writer: escapes, number forms, the kinds of value it writes and
// refuses, the nesting bound, and reading its output back.
public class JsonWriterTests
{
    private static string Encoded(object value)
    {
        return GameCenterJson.Encode(value) ?? "(null)";
    }

    // Decode(Encode(x)) shown beside x itself.
    private static string RoundTrip(object value)
    {
        string json = GameCenterJson.Encode(value);
        return json == null ? "(not encoded)" : JsonShow.Show(GameCenterJson.Decode(json));
    }

    public static ExampleTable Table()
    {
        var selfHolding = new ArrayList();
        selfHolding.Add(selfHolding);
        Hashtable nested = JsonShow.Table(
            "texts", JsonShow.List("plain", "quote \" and \\ and /", "tab\tline\nreturn\r", ""),
            "numbers", JsonShow.List(0.0, -1.0, 0.1, 123456789012345.0, 1.23456789012345e-7, -9.87654321e300, 25.0),
            "flags", JsonShow.List(true, false, null),
            "inner", JsonShow.Table("empty list", new ArrayList(), "empty table", new Hashtable(), "null", null));
        return new ExampleTable()
            // strings
            .Add("U+00E9", "\"\\u00e9\"", () => Encoded("\u00e9"))
            .Add("0x7F", "\"\\u007f\"", () => Encoded("\u007f"))
            .Add("0x1F", "\"\\u001f\"", () => Encoded("\u001f"))
            .Add("U+20AC and a surrogate pair", "\"\\u20ac\\ud83d\\ude00\"", () => Encoded("\u20ac\ud83d\ude00"))
            .Add("printable ASCII, / unescaped", "\" ~/az\"", () => Encoded(" ~/az"))
            .Add("the standard escapes", "\"\\\"\\\\\\b\\f\\n\\r\\t\"", () => Encoded("\"\\\b\f\n\r\t"))
            .Add("longer than the buffer's first capacity", 3002, () => Encoded(new string('a', 3000)).Length)
            // numbers
            .Add("25", "25", () => Encoded(25))
            .Add("0.1", "0.1", () => Encoded(0.1))
            .Add("1e300", "1E+300", () => Encoded(1e300))
            .Add("1e-5", "1E-05", () => Encoded(1e-5))
            .Add("-2.5f", "-2.5", () => Encoded(-2.5f))
            .Add("a long of 16 digits keeps 15", "1.23456789012346E+15", () => Encoded(1234567890123456L))
            .Add("byte, short, uint, ulong", "[7, -3, 4000000000, 1.84467440737096E+19]",
                 () => Encoded(new object[] {(byte)7, (short)-3, 4000000000u, ulong.MaxValue}))
            .Add("NaN has no JSON form", "(null)", () => Encoded(double.NaN))
            .Add("an infinity inside a list", "(null)", () => Encoded(JsonShow.List(1, float.PositiveInfinity)))
            // kinds of value
            .Add("null", "null", () => Encoded(null))
            .Add("booleans", "[true, false]", () => Encoded(JsonShow.List(true, false)))
            .Add("a table holding null", "{\"a\":null}", () => Encoded(JsonShow.Table("a", null)))
            .Add("a char[] is a list of one-character texts", "[\"a\", \"\\u00e9\"]", () => Encoded(new[] {'a', '\u00e9'}))
            .Add("a char", "\"x\"", () => Encoded('x'))
            .Add("an int[] inside a list", "[[1, 2], []]", () => Encoded(JsonShow.List(new[] {1, 2}, new string[0])))
            .Add("a List<double>", "[0.5, 2]", () => Encoded(new List<double> {0.5, 2}))
            .Add("a text dictionary", "{\"k\":\"v \\\"q\\\"\"}",
                 () => Encoded(new Dictionary<string, string> {{"k", "v \"q\""}}))
            .Add("a text dictionary with a null text", "{\"k\":null}",
                 () => Encoded(new Dictionary<string, string> {{"k", null}}))
            .Add("a non-text key writes its text form", "{\"1.5\":\"x\"}", () => Encoded(JsonShow.Table(1.5, "x")))
            .Add("an object of another type", "(null)", () => Encoded(new object()))
            .Add("a decimal is not among the numbers", "(null)", () => Encoded(1.5m))
            .Add("a dictionary of other types", "(null)", () => Encoded(new Dictionary<string, object>()))
            .Add("a member with no JSON form", "(null)", () => Encoded(JsonShow.Table("a", 1, "b", new object())))
            .Add("an element with no JSON form", "(null)", () => Encoded(JsonShow.List(1, "a", DateTime.MinValue)))
            // nesting: 64 levels are written, deeper is refused
            .Add("64 nested lists", 128, () => Encoded(JsonShow.NestedLists(64)).Length)
            .Add("65 nested lists", "(null)", () => Encoded(JsonShow.NestedLists(65)))
            .Add("a list holding itself", "(null)", () => Encoded(selfHolding))
            // reading back
            .Add("nested tables and lists read back", JsonShow.Show(nested), () => RoundTrip(nested))
            .Add("a non-ASCII character reads back in the marker form",
                 "[\"x" + GameCenterJson.UnicodeEscapeOpen + "00e9" + GameCenterJson.UnicodeEscapeClose + "\"]",
                 () => RoundTrip(JsonShow.List("x\u00e9")));
    }

    [Test]
    public void ValuesEncodeAndReadBack()
    {
        Table().CheckAll();
    }
}
