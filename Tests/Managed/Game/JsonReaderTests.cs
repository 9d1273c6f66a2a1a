using System;
using VeltoTesting;

// The lenient JSON reader: what each text decodes to, where a failure is
// recorded, the text shown around it, and the nesting bound.
public class JsonReaderTests
{
    private static string Marked(string four)
    {
        return "\"" + GameCenterJson.UnicodeEscapeOpen + four + GameCenterJson.UnicodeEscapeClose + "\"";
    }

    private static string Near(int position, string input)
    {
        GameCenterJson.errorPosition = position;
        GameCenterJson.lastInput = input;
        return GameCenterJson.TextNearError();
    }

    private static string Repeat(string text, int count)
    {
        return new System.Text.StringBuilder().Insert(0, text, count).ToString();
    }

    public static ExampleTable Table()
    {
        const string digits40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
        return new ExampleTable()
            // leniency
            .Add("an empty element and a trailing comma", "[1, 2]", () => JsonShow.Outcome("[1,,2,]"))
            .Add("commas before and after a member", "{a = 1}", () => JsonShow.Outcome("{,\"a\": 1,}"))
            .Add("two members without a comma", "{a = 1, b = 2}", () => JsonShow.Outcome("{\"a\":1 \"b\":2}"))
            .Add("a key twice keeps the later value", "{a = 2}", () => JsonShow.Outcome("{\"a\":1,\"a\":2}"))
            .Add("digits then letters read the digits", "123", () => JsonShow.Outcome("123abc"))
            .Add("a keyword is not checked for what follows", "true", () => JsonShow.Outcome("truex"))
            .Add("text after the first value is ignored", "[1]", () => JsonShow.Outcome(" [1] ]x"))
            .Add("every kind of value, nested", "{a = [true, false, null, -150, 0.25], b = {c = \"d\"}}",
                 () => JsonShow.Outcome(" {\"a\" : [ true , false , null , -1.5e2 , 2.5E-1 ] ,\n\t\"b\":{\"c\":\"d\"}}\r"))
            // strings
            .Add("an unknown escape is dropped", "\"ab\"", () => JsonShow.Outcome("\"a\\qb\""))
            .Add("an escaped slash", "\"x/y\"", () => JsonShow.Outcome("\"x\\/y\""))
            .Add("the standard escapes", "\"\"\\\b\f\n\r\t\"", () => JsonShow.Outcome("\"\\\"\\\\\\b\\f\\n\\r\\t\""))
            .Add("\\u is kept between the markers", Marked("00e9"), () => JsonShow.Outcome("\"\\u00e9\""))
            .Add("\\u keeps its four characters as they stand", Marked("zz\"x"), () => JsonShow.Outcome("\"\\uzz\"x\""))
            .Add("\\u with fewer than four characters left fails", "null failing at 0",
                 () => JsonShow.Outcome("\"\\u12\""))
            .Add("an unterminated string fails", "null failing at 0", () => JsonShow.Outcome("\"abc"))
            .Add("a backslash at the end fails", "null failing at 0", () => JsonShow.Outcome("\"abc\\"))
            // top-level failures, at the index where the value should begin
            .Add("True", "null failing at 0", () => JsonShow.Outcome("True"))
            .Add("nul", "null failing at 0", () => JsonShow.Outcome("nul"))
            .Add("tru", "null failing at 0", () => JsonShow.Outcome("tru"))
            .Add("two spaces and ]", "null failing at 0", () => JsonShow.Outcome("  ]"))
            .Add("the empty text", "null failing at 0", () => JsonShow.Outcome(""))
            .Add("a number cannot start with +", "null failing at 0", () => JsonShow.Outcome("+1"))
            // a failure inside an object or array fails the whole read, placed
            // where the innermost value, key or token that failed begins
            .Add("an object member without a value", "null failing at 5", () => JsonShow.Outcome("{\"a\":}"))
            .Add("a key without its colon, nested", "null failing at 5", () => JsonShow.Outcome("[{\"a\"],3]"))
            .Add("an unterminated key", "null failing at 1", () => JsonShow.Outcome("{\"a"))
            .Add("an unterminated string in an array", "null failing at 3", () => JsonShow.Outcome("[1, \"ab"))
            .Add("an unclosed array", "null failing at 5", () => JsonShow.Outcome("[1, 2"))
            .Add("an unrecognised element", "null failing at 3", () => JsonShow.Outcome("[1, x]"))
            // number runs that are no number, or too large for a double, fail
            // the read where they begin
            .Add("a lone minus", "null failing at 0", () => JsonShow.Outcome("-"))
            .Add("a minus between digits", "null failing at 1", () => JsonShow.Outcome("[1-2]"))
            .Add("two exponents", "null failing at 0", () => JsonShow.Outcome("1e2e3"))
            .Add("two points", "null failing at 0", () => JsonShow.Outcome("1.2.3"))
            .Add("1e400", "null failing at 0", () => JsonShow.Outcome("1e400"))
            .Add("-1e400 as a member", "null failing at 5", () => JsonShow.Outcome("{\"a\": -1e400}"))
            .Add("the largest double reads", "1.7976931348623157E+308",
                 () => JsonShow.Outcome("1.7976931348623157e308"))
            .Add("1e-400 reads as 0", "0", () => JsonShow.Outcome("1e-400"))
            // the peek leaves the real index alone, whitespace included
            .Add("peek and read", "3 0 3 3", () =>
            {
                char[] text = "  [".ToCharArray();
                int index = 0;
                int peeked = GameCenterJson.PeekToken(text, index);
                string before = index.ToString();
                int read = GameCenterJson.ReadToken(text, ref index);
                return peeked + " " + before + " " + read + " " + index;
            })
            // Decode(null) and the text near an error
            .Add("Decode(null) keeps the earlier position, forgets the text", "null, lastInput null, 0, \"\"", () =>
            {
                GameCenterJson.Decode("oops");
                object value = GameCenterJson.Decode(null);
                return JsonShow.Show(value) + ", lastInput " + (GameCenterJson.lastInput ?? "null") + ", " +
                       GameCenterJson.LastErrorPosition() + ", \"" + GameCenterJson.TextNearError() + "\"";
            })
            .Add("near 2 of 10 characters", "0123456789", () => Near(2, "0123456789"))
            .Add("near 30 of 40 characters", digits40.Substring(25), () => Near(30, digits40))
            .Add("near 7 of 40 characters", digits40.Substring(2, 21), () => Near(7, digits40))
            .Add("no failure", "", () => Near(-1, digits40))
            .Add("a decoded failure", "xyz", () =>
            {
                GameCenterJson.Decode("xyz");
                return GameCenterJson.TextNearError();
            })
            // nesting: 64 levels read, the 65th opener fails the decode there
            .Add("64 nested arrays", "64 deep, at -1", () =>
            {
                object value = GameCenterJson.Decode(Repeat("[", 64) + Repeat("]", 64));
                int depth = 0;
                for (; value is System.Collections.ArrayList; depth++)
                {
                    var list = (System.Collections.ArrayList)value;
                    value = list.Count > 0 ? list[0] : null;
                }
                return depth + " deep, at " + GameCenterJson.LastErrorPosition();
            })
            .Add("65 nested arrays", "null failing at 64",
                 () => JsonShow.Outcome(Repeat("[", 65) + Repeat("]", 65)))
            .Add("100,000 [", "null failing at 64", () => JsonShow.Outcome(Repeat("[", 100000)))
            .Add("65 nested objects, spaced", "null failing at " + (64 * 6 + 1),
                 () => JsonShow.Outcome(Repeat("{\"a\": ", 64) + " {}" + Repeat("}", 64)))
            .Add("the bound holds in a later member", "null failing at 195",
                 () => JsonShow.Outcome("[1, " + Repeat("[", 63) + Repeat("]", 63) + ", " + Repeat("[", 64)))
            .Add("a good decode clears the position", "[] at -1", () =>
            {
                GameCenterJson.Decode("x");
                return JsonShow.Show(GameCenterJson.Decode("[]")) + " at " + GameCenterJson.LastErrorPosition();
            });
    }

    [Test]
    public void TextsDecodeLenientlyAndFailuresArePlaced()
    {
        Table().CheckAll();
    }
}
