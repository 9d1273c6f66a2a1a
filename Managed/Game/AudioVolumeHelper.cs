using VeltoEngine;

// Holds its object's audio source at full volume with sound on, silent with it off.
public class AudioVolumeHelper : MonoBehaviour
{
    AudioSource source;

    void Awake()
    {
        source = GetComponent<AudioSource>();
    }

    void Update()
    {
        if (source != null)
            source.volume = AudioPlayHelper.SoundEnabled ? 1.0f : 0.0f;
    }
}
