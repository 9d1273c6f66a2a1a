using System.Runtime.CompilerServices;

namespace VeltoEngine
{
    public sealed class AudioClip : Object
    {
        // Seconds; 0 while the sound is not loaded.
        public extern float length
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
        }
    }

    public sealed class AudioListener : Behaviour
    {
        public static extern float volume
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }

    public sealed class AudioSource : Behaviour
    {
        // The delay counts samples at 44100 per second, whatever the mixing rate.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Play(ulong delay);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void PlayOneShot(AudioClip clip, float volumeScale);

        public extern AudioClip clip
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float volume
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern float pitch
        {
            [MethodImpl(MethodImplOptions.InternalCall)] get;
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool loop
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }

        public extern bool playOnAwake
        {
            [MethodImpl(MethodImplOptions.InternalCall)] set;
        }
    }
}
