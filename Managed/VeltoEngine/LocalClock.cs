using System;
using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public static class LocalClock
    {
        // The local date and time is read once; after that it moves with the
        // engine clock, so a stepped clock steps it and nothing reads the wall
        // clock again.
        private static readonly DateTime s_StartUp = DateTime.Now.AddTicks(-ToTicks(Internal_GetTimeSinceStartup()));

        public static DateTime now
        {
            get { return s_StartUp.AddTicks(ToTicks(Internal_GetTimeSinceStartup())); }
        }

        // Whole milliseconds: clock steps that add up to a round number of
        // milliseconds then compare equal to it, whatever the binary rounding.
        private static long ToTicks(double seconds)
        {
            return (long)Math.Round(seconds * 1000.0) * TimeSpan.TicksPerMillisecond;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        private static extern double Internal_GetTimeSinceStartup();
    }
}
