using System;

namespace VeltoEngine
{
    public static class LocalClock
    {
        // The local date and time, from the system clock.
        public static DateTime now
        {
            get { return DateTime.Now; }
        }
    }
}
