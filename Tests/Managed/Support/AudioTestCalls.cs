using System.Runtime.CompilerServices;
using VeltoEngine;

namespace VeltoTesting
{
    // Test-only calls of the audio tests (Tests/Managed/AudioTestCalls.cpp):
    // what the engine API has no getter for, and the runner's kit.
    public static class AudioTestCalls
    {
        // The runner's kit mixes on the loopback output at 22050 Hz (none
        // with VELTO_TEST_NO_SOUND_KIT set); this reopens it at another rate
        // (clips reload).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ReopenKit(int rate);

        // The audio manager's stored listener volume.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float ListenerVolume();

        // How often anything asked the kit for its mixing rate.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int SoftwareFormatCalls();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsPlaying(AudioSource source);

        // Whether the next audio update starts the source, and the output
        // samples it waits then.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsScheduled(AudioSource source);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern ulong ScheduledDelay(AudioSource source);

        // NaN without a channel.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float MainChannelVolume(AudioSource source);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int OneShotCount(AudioSource source);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float OneShotVolume(AudioSource source, int index);

        // The master group's volume; NaN while the kit is down.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float MasterVolume();

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetLoop(AudioSource source);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool GetPlayOnAwake(AudioSource source);
    }
}
