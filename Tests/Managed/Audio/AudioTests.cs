using System;
using System.Collections;
using VeltoEngine;
using VeltoTesting;
using Object = VeltoEngine.Object;

// The audio calls of scripts on the runner's kit, the loopback output at
// 22050 Hz: sources playing the folder's clips ("Sounds/Long", 1.5 s, and
// "Sounds/Short"), the listener volume and PlayClipAtPosition.
public class AudioTests
{
    private const int kOutputRate = 22050;

    private static AudioClip Clip(string name)
    {
        AudioClip clip = (AudioClip)Resources.Load("Sounds/" + name, typeof(AudioClip));
        Check.True(clip != null, "the clip " + name);
        return clip;
    }

    private static AudioSource MakeSource(AudioClip clip)
    {
        GameObject gameObject = new GameObject("audio source");
        AudioSource source = (AudioSource)gameObject.AddComponent(typeof(AudioSource));
        source.clip = clip;
        return source;
    }

    private static AudioSource DeadSource()
    {
        AudioSource source = MakeSource(Clip("Short"));
        Object.DestroyImmediate(source.gameObject);
        return source;
    }

    [Test]
    public void PlayConvertsTheDelayToTheMixingRate()
    {
        AudioSource source = MakeSource(Clip("Long"));
        int asked = AudioTestCalls.SoftwareFormatCalls();
        source.Play(44100);
        Check.Equal(asked + 1, AudioTestCalls.SoftwareFormatCalls(), "the mixing rate asked once");
        Check.True(AudioTestCalls.IsScheduled(source), "scheduled");
        Check.Equal(22050UL, AudioTestCalls.ScheduledDelay(source), "one second at 22050 Hz");
        Check.True(AudioTestCalls.IsPlaying(source), "playing");
    }

    [Test]
    public void PlayWithoutADelayAsksTheKitNothing()
    {
        AudioSource source = MakeSource(Clip("Long"));
        int asked = AudioTestCalls.SoftwareFormatCalls();
        source.Play();
        Check.Equal(asked, AudioTestCalls.SoftwareFormatCalls(), "the mixing rate not asked");
        Check.True(AudioTestCalls.IsScheduled(source), "scheduled");
        Check.Equal(0UL, AudioTestCalls.ScheduledDelay(source), "no delay");
        Check.True(AudioTestCalls.IsPlaying(source), "playing");
    }

    // The largest delay a script can give: scaled at 22050 Hz (the count is
    // rounded to 2^64 as a double first), and beyond 64 bits above 44100 Hz,
    // where it stays at the largest count.
    [Test]
    public void TheLargestDelayScalesOrSaturates()
    {
        ulong[][] cases = { new ulong[] { 48000, ulong.MaxValue }, new ulong[] { 44100, ulong.MaxValue },
                            new ulong[] { 22050, 1UL << 63 } };
        try
        {
            foreach (ulong[] c in cases)
            {
                AudioTestCalls.ReopenKit((int)c[0]);
                AudioSource source = MakeSource(Clip("Long"));
                source.Play(ulong.MaxValue);
                Check.Equal(c[1], AudioTestCalls.ScheduledDelay(source), "at " + c[0] + " Hz");
                Object.DestroyImmediate(source.gameObject);
            }
        }
        finally
        {
            AudioTestCalls.ReopenKit(kOutputRate);
        }
    }

    [Test]
    public void PlayOneShotPlaysAtTheSourceVolume()
    {
        AudioSource source = MakeSource(Clip("Long"));
        source.volume = 0.5f;
        source.PlayOneShot(Clip("Short"));
        source.PlayOneShot(Clip("Short"), 0.5f);
        Check.Equal(2, AudioTestCalls.OneShotCount(source), "one-shot channels");
        Check.Near(0.5, AudioTestCalls.OneShotVolume(source, 0), 1e-6, "volume × 1");
        Check.Near(0.25, AudioTestCalls.OneShotVolume(source, 1), 1e-6, "volume × 0.5");
        Check.False(AudioTestCalls.IsPlaying(source), "the main channel stays quiet");
    }

    [Test]
    public void VolumeIsClampedAndReachesThePlayingChannel()
    {
        AudioSource source = MakeSource(Clip("Long"));
        source.Play();
        float[][] cases = { new[] { 1.5f, 1f }, new[] { -1f, 0f }, new[] { 0.25f, 0.25f } };
        foreach (float[] c in cases)
        {
            source.volume = c[0];
            Check.Equal(c[1], source.volume, "stored for " + c[0]);
            Check.Equal(c[1], AudioTestCalls.MainChannelVolume(source), "on the channel for " + c[0]);
        }
        source.pitch = 1.25f;
        Check.Equal(1.25f, source.pitch, "pitch");
    }

    [Test]
    public void SettingTheSameClipKeepsPlayingAnotherStops()
    {
        AudioClip longClip = Clip("Long");
        AudioSource source = MakeSource(longClip);
        source.Play();
        source.clip = longClip;
        Check.True(AudioTestCalls.IsPlaying(source), "the same clip again");
        Check.True(source.clip == longClip, "the clip kept");
        Check.True(Object.ReferenceEquals(source.clip, longClip), "the clip asset's managed object");
        source.clip = Clip("Short");
        Check.False(AudioTestCalls.IsPlaying(source), "another clip stops it");
        source.clip = null;
        Check.True(source.clip == null, "null clears it");
    }

    [Test]
    public void LoopAndPlayOnAwakeReachTheSource()
    {
        AudioSource source = MakeSource(Clip("Long"));
        source.loop = true;
        source.playOnAwake = false;
        Check.True(AudioTestCalls.GetLoop(source), "loop on");
        Check.False(AudioTestCalls.GetPlayOnAwake(source), "play on awake off");
        source.loop = false;
        source.playOnAwake = true;
        Check.False(AudioTestCalls.GetLoop(source), "loop off");
        Check.True(AudioTestCalls.GetPlayOnAwake(source), "play on awake on");
    }

    [Test]
    public void ListenerVolumeIsTheMasterVolume()
    {
        AudioListener.volume = 0.5f;
        Check.Equal(0.5f, AudioTestCalls.MasterVolume(), "the master group");
        Check.Equal(0.5f, AudioTestCalls.ListenerVolume(), "stored");
        AudioListener.volume = 1f;
    }

    [Test]
    public void LengthIsInSeconds()
    {
        Check.Equal(1.5f, Clip("Long").length, "1.5 s");
    }

    [Test]
    public void DestroyedSourcesRaiseExceptWithoutAClip()
    {
        AudioSource dead = DeadSource();
        AudioSource alive = MakeSource(Clip("Long"));
        alive.PlayOneShot(null);
        dead.PlayOneShot(null);
        Check.Equal(0, AudioTestCalls.OneShotCount(alive), "no one-shot without a clip");
        Check.Throws<NullReferenceException>("", () => dead.Play());
        Check.Throws<NullReferenceException>("", () => { float volume = dead.volume; });
        Check.Throws<NullReferenceException>("", () => dead.volume = 1f);
        Check.Throws<NullReferenceException>("", () => dead.PlayOneShot(Clip("Short")));
    }

    [Test]
    public IEnumerator PlayClipAtPositionPlaysOnAnObjectThatGoesAway()
    {
        AudioClip clip = Clip("Long");
        AudioSource.PlayClipAtPosition(clip, new Vector3(3f, 0f, 0f));
        GameObject made = GameObject.Find("One shot audio");
        Check.True(made != null, "the object made");
        Check.Equal(new Vector3(3f, 0f, 0f), made.transform.position, "placed");
        AudioSource source = (AudioSource)made.GetComponent(typeof(AudioSource));
        Check.True(source.clip == clip, "the clip");
        Check.Equal(1f, source.volume, "full volume");
        Check.True(AudioTestCalls.IsPlaying(source), "playing");
        // 1.5 s of 0.02-s frames is 75 frames.
        yield return 70;
        Check.True(made != null, "still there before the clip's end");
        yield return 10;
        Check.True(made == null, "gone after the clip's length");
    }

    // A missing clip is refused before anything is made.
    [Test]
    public void PlayClipAtPositionWithoutAClipMakesNothing()
    {
        Check.Throws<NullReferenceException>("", () => AudioSource.PlayClipAtPosition(null, Vector3.zero));
        Check.True(GameObject.Find("One shot audio") == null, "no object for a missing clip");
    }
}

// Run in a process whose kit could not be made (VELTO_TEST_NO_SOUND_KIT): the
// audio manager has no system.
public class WithoutASoundKit
{
    [Test]
    public void ListenerVolumeIsDropped()
    {
        AudioListener.volume = 0.5f;
        Check.Equal(1f, AudioTestCalls.ListenerVolume(), "nothing stored");
        Check.True(float.IsNaN(AudioTestCalls.MasterVolume()), "no master group");
    }
}
