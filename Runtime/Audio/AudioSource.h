#pragma once
// The component that plays clips on a game object: one main channel for its
// own clip (Play, Pause, Stop) and any number of one-shot channels, all fed
// into a "Dry Group" or a "Wet Group" of its own under the master group; the
// wet group carries the units of the game object's audio filters. Its 3D
// placement and distance attenuation come from its curves (Update3D and the
// kit's rolloff callback).
//
// Channel user data tells the kit's callbacks whose channel it is: a main
// channel carries the source, a one-shot channel the address of its record
// with bit 0 set.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Audio/SoundKit.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <list>

class AudioClip;

class AudioSource : public AudioBehaviour
{
    VELTO_DECLARE_CLASS(AudioSource, AudioBehaviour)
    VELTO_DECLARE_TRANSFER(AudioSource)
public:
    enum RolloffMode : int32_t
    {
        kRolloffLogarithmic = 0,
        kRolloffLinear = 1,
        kRolloffCustom = 2,
    };

    struct OneShot
    {
        SoundKit::Channel channel;
        AudioClip* clip = nullptr;
        float volumeScale = 1.0f;
        AudioSource* source = nullptr;
    };

    AudioSource(BaseAllocator* allocator, int32_t mode);
    // Stops, releases both groups and leaves the manager's lists.
    ~AudioSource() override;

    static void InitializeClass();

    void AfterLoad(int32_t mode) override;
    void RepairAfterLoad() override;
    void ResetToDefaults() override;
    void Deactivate(int32_t operation) override;
    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Starts the clip `delay` output samples after the next audio update (a
    // paused source resumes instead).
    void Play(uint64_t delay = 0);
    void PlayOneShot(AudioClip& clip, float volumeScale);
    void Stop();
    void Pause();
    bool IsPlaying();
    void SetClip(AudioClip* clip);
    AudioClip* GetClip() const;

    void SetVolume(float volume);
    void SetPitch(float pitch);
    void SetLoop(bool loop);
    void SetMute(bool mute);
    void SetPriority(int32_t priority);
    void SetDopplerLevel(float level);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPan(float pan);
    void SetBypassEffects(bool bypass);
    void SetConeInsideAngle(float angle);
    void SetConeOutsideAngle(float angle);
    void SetConeOutsideVolume(float volume);
    void SetPlayOnAwake(bool playOnAwake) { m_PlayOnAwake = playOnAwake; }

    float GetVolume() const { return m_Volume; }
    float GetPitch() const { return m_Pitch; }
    bool GetLoop() const { return m_Loop; }
    bool GetMute() const { return m_Mute; }
    int32_t GetPriority() const { return m_Priority; }
    float GetDopplerLevel() const { return m_DopplerLevel; }
    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    float GetPan() const { return m_Pan2D; }
    bool GetBypassEffects() const { return m_BypassEffects; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }

    void ApplyProperties();
    // Makes the groups when missing and attaches the channel to one of them;
    // false when the channel could not be attached.
    bool SetupChannel(SoundKit::Channel channel);
    void ApplyFilterDSPs();
    void UpdateChannels();
    // Stop, release the units of the game object's filters and both groups
    // (the audio system is closing).
    void Cleanup();

    // The kit's rolloff callback: the gain of a source's channel at a distance.
    static float RolloffCallback(SoundKit::Channel channel, float distance);
    // Position, velocity, cone and the distance curves of one channel; false
    // when the channel is gone.
    bool Update3D(SoundKit::Channel channel);
    float Rolloff(float distance);

    static void SetConstantCurve(AnimationCurveFloat& curve, float value);
    // The channel's source, from its user data (a main channel's or a one-shot's).
    static AudioSource* SourceOfChannel(SoundKit::Channel channel);

    SoundKit::Channel GetMainChannel() const { return m_Channel; }
    const std::list<OneShot*>& GetOneShots() const { return m_OneShots; }
    SoundKit::ChannelGroup* GetDryGroup() const { return m_DryGroup; }
    SoundKit::ChannelGroup* GetWetGroup() const { return m_WetGroup; }
    int32_t GetVelocityUpdateMode() const { return m_VelocityUpdateMode; }
    bool IsPausedFlagSet() const { return m_Paused; }
    const Vector3f& GetLastPosition() const { return m_LastPosition; }

    // The serialized fields.
    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake = true;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    bool m_Loop = false;
    bool m_Mute = false;
    int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan2D = 0.0f;
    int32_t m_RolloffMode = kRolloffLogarithmic;
    bool m_BypassEffects = false;
    AnimationCurveFloat m_RolloffCustomCurve;
    AnimationCurveFloat m_PanLevelCustomCurve;
    AnimationCurveFloat m_SpreadCustomCurve;

    // The manager's lists (playing or paused; scheduled, with its start delay
    // in output samples).
    ListNode<AudioSource> m_Node;
    ListNode<AudioSource> m_ScheduledNode;
    uint64_t m_ScheduledDelay = 0;
    uint64_t m_ScheduledReserved = 0; // always 0, never read

private:
    static void PlayOnAwakeCallback(Object* target, void* userData);
    void DidAddComponent();
    void ApplyToChannels(SoundKit::Result (*apply)(SoundKit::Channel&, const AudioSource&));
    void ReleaseGroups();
    void ReleaseFilterDSPs();
    void StopOneShot(OneShot* oneShot);
    void ApplyConeSettings();

    float m_ConeInsideAngle = 360.0f;
    float m_ConeOutsideAngle = 360.0f;
    float m_ConeOutsideVolume = 1.0f;
    SoundKit::Channel m_Channel;
    std::list<OneShot*> m_OneShots;
    SoundKit::ChannelGroup* m_DryGroup = nullptr;
    SoundKit::ChannelGroup* m_WetGroup = nullptr;
    int32_t m_VelocityUpdateMode = 0;
    Vector3f m_LastPosition = Vector3f(0.0f, 0.0f, 0.0f);
    bool m_Paused = true;
    // Some channel plays a clip whose frequency was not yet known when the pitch was set.
    bool m_PitchAwaitsFrequency = false;
};
