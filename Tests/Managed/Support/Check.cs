using System;
using System.Globalization;

namespace VeltoTesting
{
    // What a failed check throws; the runner reports its message with the
    // test's file and line.
    public sealed class AssertionException : Exception
    {
        public AssertionException(string message) : base(message)
        {
        }
    }

    // Assertions. Each throws AssertionException when it does not hold; `what`
    // (optional) names the value in the message.
    public static class Check
    {
        public static void Fail(string message)
        {
            throw new AssertionException(message);
        }

        public static void True(bool condition, string what = null)
        {
            if (!condition)
                Fail(Label(what) + "expected true but was false");
        }

        public static void False(bool condition, string what = null)
        {
            if (condition)
                Fail(Label(what) + "expected false but was true");
        }

        // object.Equals of the two values.
        public static void Equal<T>(T expected, T actual, string what = null)
        {
            if (!Equals(expected, actual))
                Fail(Label(what) + "expected " + Show(expected) + " but was " + Show(actual));
        }

        public static void NotEqual<T>(T unexpected, T actual, string what = null)
        {
            if (Equals(unexpected, actual))
                Fail(Label(what) + "expected anything but " + Show(unexpected));
        }

        // The same 32 bits: tells 0 from -0 and one NaN from another, which
        // float equality does not.
        public static void BitsEqual(float expected, float actual, string what = null)
        {
            int expectedBits = BitConverter.ToInt32(BitConverter.GetBytes(expected), 0);
            int actualBits = BitConverter.ToInt32(BitConverter.GetBytes(actual), 0);
            if (expectedBits != actualBits)
                Fail(Label(what) + "expected " + Show(expected) + " (0x" + expectedBits.ToString("X8") + ") but was " +
                     Show(actual) + " (0x" + actualBits.ToString("X8") + ")");
        }

        // |expected - actual| <= tolerance; NaN never is.
        public static void Near(double expected, double actual, double tolerance, string what = null)
        {
            if (!(Math.Abs(expected - actual) <= tolerance))
                Fail(Label(what) + "expected " + Show(expected) + " within " + Show(tolerance) + " but was " +
                     Show(actual));
        }

        // The action throws an exception of exactly type T with exactly this
        // message; returns it.
        public static T Throws<T>(string message, Action action) where T : Exception
        {
            try
            {
                action();
            }
            catch (Exception thrown)
            {
                if (thrown.GetType() != typeof(T))
                    Fail("expected " + typeof(T).Name + " but " + thrown.GetType().Name + " was thrown: " +
                         thrown.Message);
                if (thrown.Message != message)
                    Fail("expected " + typeof(T).Name + " with message " + Show(message) + " but its message was " +
                         Show(thrown.Message));
                return (T)thrown;
            }
            Fail("expected " + typeof(T).Name + " but nothing was thrown");
            return null;
        }

        private static string Label(string what)
        {
            return what == null ? "" : what + ": ";
        }

        // Strings quoted, floating-point values in their round-trip form (the
        // runtime writes -0 as "0").
        private static string Show(object value)
        {
            if (value == null)
                return "null";
            if (value is string)
                return "\"" + value + "\"";
            if (value is float && (float)value == 0 && BitConverter.ToInt32(BitConverter.GetBytes((float)value), 0) < 0)
                return "-0";
            if (value is float)
                return ((float)value).ToString("R", CultureInfo.InvariantCulture);
            if (value is double)
                return ((double)value).ToString("R", CultureInfo.InvariantCulture);
            return value.ToString();
        }
    }
}
