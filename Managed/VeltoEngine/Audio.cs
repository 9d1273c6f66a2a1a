using System;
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
        // The name of the objects PlayClipAtPosition makes; a script can find
        // one by it to stop the sound early.
        private const string kOneShotObjectName = "One shot audio";

        // The delay counts samples at 44100 per second, whatever the mixing rate.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void Play(ulong delay);

        public void Play()
        {
            Play(0);
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        public extern void PlayOneShot(AudioClip clip, float volumeScale);

        public void PlayOneShot(AudioClip clip)
        {
            PlayOneShot(clip, 1.0f);
        }

        public static void PlayClipAtPosition(AudioClip clip, Vector3 position)
        {
            PlayClipAtPosition(clip, position, 1.0f);
        }

        // Fire and forget: a temporary game object at the position plays the
        // clip once and removes itself after the clip's length.
        public static void PlayClipAtPosition(AudioClip clip, Vector3 position, float volume)
        {
            // Checked before anything is made: a missing or destroyed clip has
            // no length to wait for, and the object would stay for good. The
            // empty message is the one the engine's calls raise.
            if (clip == null)
                throw new NullReferenceException("");
            GameObject gameObject = new GameObject(kOneShotObjectName);
            gameObject.transform.position = position;
            AudioSource source = (AudioSource)gameObject.AddComponent(typeof(AudioSource));
            source.clip = clip;
            source.volume = volume;
            source.Play();
            Destroy(gameObject, clip.length);
        }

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
