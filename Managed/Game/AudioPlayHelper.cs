using VeltoEngine;

// The one gate every game sound effect passes, so the sound setting silences
// them all. The setting is cached; the settings screen marks it stale.
public static class AudioPlayHelper
{
    public static bool soundDirty = true;
    static bool soundCached;

    public static bool SoundEnabled
    {
        get
        {
            if (soundDirty)
            {
                soundCached = SettingsStore.SoundEnabled;
                soundDirty = false;
            }
            return soundCached;
        }
    }

    public static void PlayClipAt(AudioClip clip, Vector3 position)
    {
        if (SoundEnabled)
            AudioSource.PlayClipAtPosition(clip, position);
    }
}
