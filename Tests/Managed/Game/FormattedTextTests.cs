using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;
using System.Threading;
using VeltoEngine;
using VeltoTesting;

// The garbage-free text of the clock and the score board: the same text as
// string.Format with the invariant culture gives, for the game's formats and
// for formats it does not take apart, under a decimal-comma culture too, and
// no bytes allocated once each length has been seen.
public class FormattedTextTests
{
    static readonly float[] Seconds = {
        0.0f, -0.0f, 0.004f, 0.005f, 0.015f, 0.125f, 1.005f, 2.675f, 9.995f, 12.345f, 59.999f, 99.995f, 100.0f,
        1234.5f, 123456.8f, 1e7f, 3.4e38f, -0.001f, -0.005f, -0.5f, -12.345f, -99.995f, 1e-7f, float.Epsilon,
        float.NaN, float.PositiveInfinity, float.NegativeInfinity,
    };
    static readonly int[] Scores = { 0, 1, -1, 9, 10, 999, -4567, int.MaxValue, int.MinValue + 1 };

    static string Expected(string format, params object[] values)
    {
        return string.Format(CultureInfo.InvariantCulture, format, values);
    }

    // Each case that differs from string.Format, or throws where it did not.
    static void Compare(StringBuilder failures, string label, string expected, Func<string> actual)
    {
        string got;
        try
        {
            got = actual();
        }
        catch (Exception thrown)
        {
            got = thrown.GetType().Name;
        }
        if (got != expected)
            failures.AppendFormat("\n{0}: expected '{1}', got '{2}'", label, expected, got);
    }

    static string AllCases()
    {
        var failures = new StringBuilder();
        string[] floatFormats = {
            GameLiterals.ClockFormat, GameLiterals.BoardClockFormat, "{0}", "{0:R}", "{0:F3}", "{0:E2}",
            "{0:#,##0.0}", "t {0:0.00} s", "{{{0:0}}}", "{0:0.0}|{0:000}", "{0,8:0.00}", "{0:0.0%}",
        };
        var floats = new List<float>(Seconds);
        // A ride's clock: a step of 0.02 s summed, as the frames do.
        float elapsed = -2.0f;
        for (int frame = 0; frame < 6000; ++frame, elapsed += 0.02f)
            floats.Add(elapsed);
        foreach (string format in floatFormats)
        {
            var text = new FormattedText(format);
            foreach (float value in floats)
                Compare(failures, format + " of " + value.ToString("R", CultureInfo.InvariantCulture),
                        Expected(format, value), () => text.Format(value));
        }
        foreach (string format in new[] { GameLiterals.BoardScoreFormat, "{0}", "{0:D5}", "{0:X}", "{0:0}pt" })
        {
            var text = new FormattedText(format);
            foreach (int value in Scores)
                Compare(failures, format + " of " + value, Expected(format, value), () => text.Format(value));
        }
        var difference = new FormattedText(GameLiterals.BoardDifferenceFormat);
        foreach (string sign in new[] { GameLiterals.PlusSign, GameLiterals.MinusSign, "", null })
            foreach (int value in Scores)
                Compare(failures, "difference of " + sign + " " + value,
                        Expected(GameLiterals.BoardDifferenceFormat, sign, value), () => difference.Format(sign, value));
        // A text longer than the buffer, and formats string.Format refuses.
        string longFormat = new string('x', 80) + "{0:0.00}";
        var longText = new FormattedText(longFormat);
        Compare(failures, "a long text", Expected(longFormat, 1.5f), () => longText.Format(1.5f));
        foreach (string format in new[] { "{1}", "{0", "0}", "{x}", "{0:0}}" })
        {
            string refused;
            try
            {
                refused = Expected(format, 1.5f);
            }
            catch (FormatException)
            {
                refused = "FormatException";
            }
            var text = new FormattedText(format);
            Compare(failures, "'" + format + "'", refused, () => text.Format(1.5f));
        }
        return failures.ToString();
    }

    [Test]
    public void TextsAreThoseOfStringFormatUnderEveryCulture()
    {
        string failures = AllCases();
        CultureInfo saved = Thread.CurrentThread.CurrentCulture;
        try
        {
            Thread.CurrentThread.CurrentCulture = new CultureInfo("de-DE");
            string underComma = AllCases();
            if (underComma != "")
                failures += "\nunder de-DE:" + underComma;
        }
        finally
        {
            Thread.CurrentThread.CurrentCulture = saved;
        }
        if (failures != "")
            Check.Fail(failures);
    }

    [Test]
    public void ANewTextRewritesItsLengthsStringAndAllocatesNothing()
    {
        var method = typeof(GC).GetMethod("GetAllocatedBytesForCurrentThread", Type.EmptyTypes);
        var allocated = (Func<long>)Delegate.CreateDelegate(typeof(Func<long>), method);
        var clock = new FormattedText(GameLiterals.ClockFormat);
        var difference = new FormattedText(GameLiterals.BoardDifferenceFormat);

        string first = clock.Format(12.5f);
        Check.Equal("12.50", first, "the first text");
        Check.True(object.ReferenceEquals(first, clock.Format(12.5f)), "the same text: the same string");
        string second = clock.Format(13.25f);
        Check.True(object.ReferenceEquals(first, second), "a new text of that length: its string rewritten");
        Check.Equal("13.25", second, "the new text");
        difference.Format(GameLiterals.MinusSign, 3);

        // Across a clock's new digit (99.99 to 100.00) too.
        long before = allocated();
        float seconds = 95.0f;
        for (int step = 0; step < 1000; ++step, seconds += 0.013f)
        {
            clock.Format(seconds);
            difference.Format(step % 2 == 0 ? GameLiterals.PlusSign : GameLiterals.MinusSign, step % 10);
        }
        long bytes = allocated() - before;
        Check.Equal(0L, bytes, "bytes allocated by 2000 texts");
        Check.Equal(Expected(GameLiterals.ClockFormat, seconds - 0.013f), clock.Format(seconds - 0.013f),
                    "the last clock text");
        string longer = clock.Format(100.0f);
        Check.True(!object.ReferenceEquals(first, longer), "a longer text in a string of its own");
        Check.Equal("100.00", longer, "the longer text");
        Check.Equal("-00.50", clock.Format(-0.5f), "a negative clock");
        Check.Equal("13.26", clock.Format(13.26f), "back to the first length");
    }
}
