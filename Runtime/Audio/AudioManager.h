#pragma once
// The sound subsystem's global manager (manager slot 3): it owns the one kit
// system, the master channel group and a second group, brings the kit up when
// it is read from "mainData", rebuilds every kit object when the speaker mode
// changes and keeps the text and code of the last kit failure.
//
// Every audio operation tests only whether the system exists and quietly does
// nothing without it: a machine whose kit cannot be created runs silent.

#include "Runtime/Audio/SoundKit.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <string>

class AudioClip;
class AudioSource;
class AudioListener;
class AudioReverbZone;
class WWW;
namespace Velto
{
class GameObject;
}

// How the manager reaches the kit's two free functions; tests put a recording
// kit behind them. Null members fall back to the real kit.
struct SoundKitEntryPoints
{
    SoundKit::Result (*debugSetLevel)(unsigned int level) = nullptr;
    SoundKit::Result (*systemCreate)(SoundKit::System** system) = nullptr;
};
// Null restores the real kit.
void SetSoundKitEntryPoints(const SoundKitEntryPoints* entryPoints);
// The distance attenuation of 3D channels, which the kit asks of the engine;
// the sources install theirs. Without one a channel keeps its full gain.
void SetAudioRolloffFunction(SoundKit::RolloffCallback rolloff);

class AudioManager : public GlobalGameManager
{
    VELTO_DECLARE_CLASS(AudioManager, GlobalGameManager)
    VELTO_DECLARE_TRANSFER(AudioManager)
public:
    AudioManager(BaseAllocator* allocator, int32_t mode);
    // Closes and releases the system, then empties every list.
    ~AudioManager() override;

    void AfterLoad(int32_t mode) override;
    void ResetToDefaults() override;

    bool InitializeSystem();
    bool InitializeOutput();
    void CloseSystem();
    void ReloadAudioSystem();

    // Null without a system or on failure (the error is stored, nothing is
    // logged). `result`, when given, gets the kit's answer to this call
    // (kOK without a system: nothing was asked).
    SoundKit::Sound* CreateSound(const char* nameOrData, SoundKit::CreateSoundInfo& info, unsigned int mode,
                                 bool hardware, SoundKit::Result* result = nullptr);
    // A live stream fed by the clip's PCM queue.
    SoundKit::Sound* CreateLiveStreamSound(AudioClip& clip, bool is3D);
    // A stream over a download's bytes through the clip's file callbacks,
    // set to play once; null on failure (the error is stored).
    SoundKit::Sound* CreateDownloadSound(WWW* download, bool is3D, int type, int format, int frequency, int channels);
    // A paused or playing channel on any free voice; a null channel on failure.
    SoundKit::Channel PlaySound(SoundKit::Sound* sound, bool paused);
    static SoundKit::Result SystemCallback(SoundKit::System* system, int type, void* data1, void* data2);

    // Stores the kit's text and code of a failed call (any thread).
    void SetLastError(SoundKit::Result result);
    std::string GetLastErrorText() const;
    SoundKit::Result GetLastErrorCode() const;

    SoundKit::System* GetSystem() const { return m_System; }
    SoundKit::ChannelGroup* GetMasterGroup() const { return m_MasterGroup; }
    SoundKit::ChannelGroup* GetSecondGroup() const { return m_SecondGroup; }
    int32_t GetSpeakerModeInUse() const { return m_SpeakerModeInUse; }
    float GetListenerVolume() const { return m_ListenerVolume; }
    // With the system up: the listener volume and the master group's volume
    // (no clamp). Without it nothing is stored.
    void SetListenerVolume(float volume);
    // The kit's listener 0.
    void SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                               const Vector3f& up);
    bool IsPaused() const { return m_IsPaused; }

    // The lists keep append order; appending a member first takes it out of
    // the list it is in.
    void AddSource(AudioSource& source);
    // Waits for the next Update, which starts its main channel `delay` output
    // samples after the mixer clock read then.
    void ScheduleSource(AudioSource& source, uint64_t delay);
    void RemoveSource(AudioSource& source);
    void AddListener(AudioListener& listener);
    void AddReverbZone(AudioReverbZone& zone);
    void RemoveListener(AudioListener& listener);
    // The listener enabled most recently, or null.
    AudioListener* GetActiveListener();
    // 1 when the game object or one of its transform ancestors has a
    // Rigidbody (3D work in the fixed step), else 2 (once a frame).
    static int32_t GetVelocityUpdateMode(Velto::GameObject* gameObject);

    // Once a frame: scheduled starts, listeners, playing sources, the kit.
    void Update();
    // Once per fixed step: listeners and playing sources.
    void FixedUpdate() override;
    // Pauses the playing sources, or resumes the ones the pause paused.
    void SetPause(bool paused);

    // The serialized settings (the data builder and tests set them).
    float m_Volume = 1.0f;
    float m_SpeedOfSound = 347.0f;
    float m_DopplerFactor = 1.0f;
    int32_t m_DefaultSpeakerMode = SoundKit::kSpeakerStereo;
    float m_RolloffScale = 1.0f;
    int32_t m_DSPBufferSize = 0;

    // Filled by sources, listeners and reverb zones as they join.
    List<AudioSource> m_PlayingSources;
    List<AudioSource> m_PausedSources;
    List<AudioListener> m_Listeners;
    List<AudioSource> m_ScheduledSources;
    List<AudioReverbZone> m_ReverbZones;

private:
    // Stores the error and logs the set-up message followed by the kit's text.
    void ReportSetupFailure(const char* message, SoundKit::Result result, bool warning);

    float m_ListenerVolume = 1.0f;
    bool m_IsPaused = false;
    SoundKit::System* m_System = nullptr;
    SoundKit::ChannelGroup* m_MasterGroup = nullptr;
    SoundKit::ChannelGroup* m_SecondGroup = nullptr;
    int32_t m_SpeakerModeInUse = SoundKit::kSpeakerStereo;
    unsigned int m_DriverCaps = 0;
    int32_t m_DriverSpeakerMode = SoundKit::kSpeakerStereo;
    // The kit may keep the pointer past init.
    SoundKit::PlatformData m_PlatformData;
    // Clips load on the loading thread too.
    mutable Mutex m_ErrorMutex;
    std::string m_LastErrorText;
    SoundKit::Result m_LastErrorCode = SoundKit::kOK;
};

AudioManager* GetAudioManagerOrNull();
AudioManager& GetAudioManager();
// The manager's system, or null without a manager or a system.
SoundKit::System* GetAudioSystem();
