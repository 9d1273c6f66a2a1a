/*
 * Owns the kit's sound system and drives it from load to shutdown. Loading the settings creates
 * and configures the system, or closes and rebuilds it when the speaker mode changed. Sources,
 * listeners and reverb zones sit in linked lists, which the frame update walks before the kit's
 * own update; sources move between a playing, a scheduled and a paused list. Sounds and channels
 * are made here too, and their failures are kept as the last error under a mutex. Creation,
 * playback and both updates do nothing while there is no system.
 */
#include "Runtime/Audio/AudioManager.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <vector>

VELTO_IMPLEMENT_CLASS(AudioManager)
VELTO_IMPLEMENT_TRANSFER(AudioManager)

namespace
{
constexpr TransferMetaFlags kSliderFlag = 0x800;
constexpr const char* kSourcePath = "Runtime/Audio/AudioManager";
constexpr const char* kCallbackSourcePath = "Runtime/Audio/AudioManager.Callbacks";
constexpr int kMaxChannels = 100;
constexpr unsigned int kStreamBufferBytes = 64000;
constexpr int kDSPBufferCount = 4;
constexpr SoundKit::Result kErrUnsupportedFormat = 25;

// Either pointer may be null; the wrappers below then call the kit's own function.
SoundKitEntryPoints gEntryPoints;

SoundKit::Result DebugSetLevel(unsigned int level)
{
    return gEntryPoints.debugSetLevel ? gEntryPoints.debugSetLevel(level) : SoundKit::Debug_SetLevel(level);
}

SoundKit::Result CreateSystem(SoundKit::System** system)
{
    return gEntryPoints.systemCreate ? gEntryPoints.systemCreate(system) : SoundKit::System_Create(system);
}

// Every 3D channel's distance attenuation comes from the engine: the sources
// install the curve evaluation; until then a channel keeps its full gain.
SoundKit::RolloffCallback gRolloff = nullptr;

float RolloffForwarder(SoundKit::Channel channel, float distance)
{
    return gRolloff ? gRolloff(channel, distance) : 1.0f;
}

// The objects are gathered before the first action runs, so no action runs during the lookup
// itself. The vector holds plain pointers, so an action must not destroy other objects of the
// class.
template <class T>
void ForEachLive(int32_t classID, void (*action)(T&))
{
    std::vector<Object*> objects;
    Object::FindAllDerivedObjectPointers(classID, &objects, false);
    for (Object* object : objects)
        action(static_cast<T&>(*object));
}
} // namespace

// Null brings back the kit's own functions. The creation function is read only when a system is
// made, so a replacement has to be set before the manager first loads.
void SetSoundKitEntryPoints(const SoundKitEntryPoints* entryPoints)
{
    gEntryPoints = entryPoints ? *entryPoints : SoundKitEntryPoints();
}

// The kit holds only the forwarder, so a new function applies to existing channels too.
void SetAudioRolloffFunction(SoundKit::RolloffCallback rolloff)
{
    gRolloff = rolloff;
}

AudioManager* GetAudioManagerOrNull()
{
    return GetManagerOfClassOrNull<AudioManager>(kAudioManager);
}

AudioManager& GetAudioManager()
{
    AudioManager* manager = GetAudioManagerOrNull();
    Assert(manager != nullptr);
    return *manager;
}

SoundKit::System* GetAudioSystem()
{
    AudioManager* manager = GetAudioManagerOrNull();
    return manager ? manager->GetSystem() : nullptr;
}

// The quoted names with spaces are keys in the serialized data. Changing one would lose the values
// saved under it.
template <class TransferFunction>
void AudioManager::Transfer(TransferFunction& transfer)
{
    TRANSFER_WITH_FLAGS(m_Volume, kSliderFlag);
    TRANSFER(m_SpeedOfSound);
    transfer.Transfer(m_DopplerFactor, "Doppler Factor");
    transfer.Transfer(m_DefaultSpeakerMode, "Default Speaker Mode");
    transfer.Transfer(m_RolloffScale, "Rolloff Scale");
    transfer.TransferWithTypeName(m_DSPBufferSize, "m_DSPBufferSize", "int");
}

AudioManager::AudioManager(BaseAllocator* allocator, int32_t mode)
    : GlobalGameManager(allocator, mode), m_ErrorMutex(LockRank::kUnranked)
{
}

// Closing comes first, because sources, filters, zones and clips must give back their kit objects
// while the system still exists. The lists are cleared for the objects that outlive the manager.
AudioManager::~AudioManager()
{
    CloseSystem();
    if (m_System)
        m_System->release();
    m_System = nullptr;
    m_PlayingSources.Clear();
    m_PausedSources.Clear();
    m_Listeners.Clear();
    m_ScheduledSources.Clear();
    m_ReverbZones.Clear();
}

void AudioManager::ResetToDefaults()
{
    GlobalGameManager::ResetToDefaults();
    m_Volume = 1.0f;
    m_SpeedOfSound = 347.0f;
    m_DopplerFactor = 1.0f;
    m_DefaultSpeakerMode = SoundKit::kSpeakerStereo;
    m_RolloffScale = 1.0f;
    m_DSPBufferSize = 0;
}

// Text and code change under one lock, so a getter on another thread never reads a half-written
// string.
void AudioManager::SetLastError(SoundKit::Result result)
{
    MutexLocker lock(m_ErrorMutex);
    m_LastErrorText = SoundKit::GetErrorText(result);
    m_LastErrorCode = result;
}

std::string AudioManager::GetLastErrorText() const
{
    MutexLocker lock(m_ErrorMutex);
    return m_LastErrorText;
}

SoundKit::Result AudioManager::GetLastErrorCode() const
{
    MutexLocker lock(m_ErrorMutex);
    return m_LastErrorCode;
}

void AudioManager::ReportSetupFailure(const char* message, SoundKit::Result result, bool warning)
{
    SetLastError(result);
    LogMessageString(std::string(message) + SoundKit::GetErrorText(result), 0, kSourcePath, __LINE__,
                     warning ? kLogScriptWarning : kLogEngineError, 0, 0);
}

// Can run again on a live system. Volume, Doppler and rolloff are applied directly, while the DSP
// buffer size is read only in InitializeOutput, so a changed size waits for the next rebuild.
void AudioManager::AfterLoad(int32_t mode)
{
    GlobalGameManager::AfterLoad(mode);
    if (!m_System)
    {
        InitializeSystem();
        m_IsPaused = false;
        if (!m_System)
            return;
    }
    // A setup that has just succeeded stored the default mode as the one in use, so a first load
    // normally passes by here.
    if (m_SpeakerModeInUse != m_DefaultSpeakerMode)
    {
        ReloadAudioSystem();
        if (!m_System)
            return;
    }
    m_ListenerVolume = m_Volume;
    SoundKit::ChannelGroup* master = nullptr;
    if (m_System->getMasterChannelGroup(&master) == SoundKit::kOK && master)
        master->setVolume(m_Volume);
    m_System->set3DSettings(m_DopplerFactor, 1.0f, m_RolloffScale);
}

// Serves the first setup and the restart after CloseSystem, so a system object is created only
// when none is held. A failing step is reported and ends the setup. After a false answer m_System
// may still be set, and m_SpeakerModeInUse keeps its old value.
bool AudioManager::InitializeSystem()
{
    DebugSetLevel(0);
    SoundKit::Result r;
    if (!m_System)
    {
        SoundKit::System* system = nullptr;
        r = CreateSystem(&system);
        // A success code with a null system also counts as failure and is reported as an invalid
        // parameter.
        if (r != SoundKit::kOK || !system)
        {
            ReportSetupFailure("FMOD failed to initialize ... ", r != SoundKit::kOK ? r : SoundKit::kErrInvalidParam,
                               false);
            return false;
        }
        m_System = system;
    }
    if (!InitializeOutput())
        return false;
    if ((r = m_System->setStreamBufferSize(kStreamBufferBytes, SoundKit::kTimeUnitRawBytes)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to initialize ... ", r, false);
        return false;
    }
    if ((r = m_System->setCallback(&AudioManager::SystemCallback)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to setup system callbacks ... ", r, false);
        return false;
    }
    if ((r = m_System->set3DRolloffCallback(&RolloffForwarder)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to setup channel callbacks ... ", r, false);
        return false;
    }
    if ((r = m_System->getMasterChannelGroup(&m_MasterGroup)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to setup channel groups ... ", r, false);
        return false;
    }
    if ((r = m_System->createChannelGroup(nullptr, &m_SecondGroup)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to setup channel groups ... ", r, false);
        return false;
    }
    m_SecondGroup->setVolume(1.0f);
    // Stores the requested mode, not the lower one the driver may have forced. AfterLoad compares
    // with the request, so storing the forced mode would rebuild the system on each load.
    m_SpeakerModeInUse = m_DefaultSpeakerMode;
    return true;
}

// Gathers the device settings and ends by starting the system with them. The order matters: the
// kit accepts the speaker mode and DSP buffer size only before init.
bool AudioManager::InitializeOutput()
{
    int drivers = 0;
    SoundKit::Result r = m_System->getNumDrivers(&drivers);
    // A machine without a sound device gets the silent output, so the system still starts and the
    // code that makes and plays sounds needs no special case.
    if (r == SoundKit::kOK && drivers == 0)
    {
        if ((r = m_System->setOutput(SoundKit::kOutputNoSound)) != SoundKit::kOK)
        {
            ReportSetupFailure("FMOD failed to initialize nosound device... ", r, false);
            return false;
        }
    }
    int driver = 0;
    r = m_System->getDriver(&driver);
    if (r == SoundKit::kOK)
    {
        int rate = 0;
        r = m_System->getDriverCaps(driver, &m_DriverCaps, &rate, &m_DriverSpeakerMode);
    }
    if (r != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to get driver capabilities ... ", r, false);
        return false;
    }
    int32_t speakerMode = m_DefaultSpeakerMode;
    // A lower value from the driver replaces the request: 5 requested with a driver at 2 gives 2,
    // while a driver at 6 leaves 5. Prologic is passed on whatever the driver reports.
    if (m_DriverSpeakerMode < speakerMode && speakerMode != SoundKit::kSpeakerPrologic)
        speakerMode = m_DriverSpeakerMode;
    // Not fatal: the failure is logged as a warning and the setup goes on.
    if ((r = m_System->setSpeakerMode(speakerMode)) != SoundKit::kOK)
        ReportSetupFailure("FMOD failed to set speaker mode ... ", r, true);

    const PlayerSettings* settings = GetPlayerSettingsIfLoaded();
    const bool overrideOthers = settings && settings->overrideIPodMusic;
    // The two fields change together: overriding gives category 2 without mixing, otherwise
    // category 1 with mixing. Settings that are not loaded count as not overriding.
    m_PlatformData.audioCategory = overrideOthers ? 2 : 1;
    m_PlatformData.forceSpeakerOutput = 0;
    m_PlatformData.mixWithOthers = overrideOthers ? 0 : 1;

    // Zero keeps the kit's own buffering. A value of 1024 asks for four buffers of 1024 samples,
    // 4096 in all.
    if (m_DSPBufferSize != 0)
    {
        if ((r = m_System->setDSPBufferSize(static_cast<unsigned int>(m_DSPBufferSize), kDSPBufferCount)) !=
            SoundKit::kOK)
        {
            ReportSetupFailure("FMOD failed to set DSP Buffer size ... ", r, false);
            return false;
        }
    }
    if ((r = m_System->init(kMaxChannels, 0, &m_PlatformData)) != SoundKit::kOK)
    {
        ReportSetupFailure("FMOD failed to initialize ... ", r, false);
        return false;
    }
    return true;
}

// When the device list changes, output moves to driver 0. With no drivers left the selection stays
// as it is. Other events are answered with success, and a failure here is logged but does not
// become the manager's last error.
SoundKit::Result AudioManager::SystemCallback(SoundKit::System* system, int type, void*, void*)
{
    if (type != SoundKit::kSystemCallbackDeviceListChanged)
        return SoundKit::kOK;
    int drivers = 0;
    SoundKit::Result r = system->getNumDrivers(&drivers);
    if (r != SoundKit::kOK || drivers == 0)
        return r;
    r = system->setDriver(0);
    if (r != SoundKit::kOK)
        LogMessageString(FormatString("FMOD failed to initialize default device...(%s)", SoundKit::GetErrorText(r)), 0,
                         kCallbackSourcePath, __LINE__, kLogEngineError, 0, 0);
    return r;
}

// Users go before what they use: sources first, then filter units, reverb zones, groups and the
// clips' sounds, and the system closes last. The system object itself is kept, so InitializeSystem
// can start it again; the destructor releases it.
void AudioManager::CloseSystem()
{
    if (!m_System)
        return;
    ForEachLive<AudioSource>(CLASS_AudioSource, [](AudioSource& source) { source.Cleanup(); });
    ForEachLive<AudioListener>(CLASS_AudioListener, [](AudioListener& listener) { listener.RemoveFilterDSPs(); });
    // A filter whose source or listener went first still holds a unit of the
    // system that is closing.
    if (Object::FindClassRecord(CLASS_AudioFilter))
        ForEachLive<AudioFilter>(CLASS_AudioFilter, [](AudioFilter& filter) { filter.ReleaseDSP(); });
    AudioReverbZone::ForEachLive([](AudioReverbZone& zone) { zone.Cleanup(); });
    if (m_SecondGroup)
        m_SecondGroup->release();
    if (m_MasterGroup)
        m_MasterGroup->release();
    m_SecondGroup = nullptr;
    m_MasterGroup = nullptr;
    ForEachLive<AudioClip>(CLASS_AudioClip, [](AudioClip& clip) { clip.UnloadSound(); });
    m_System->close();
}

// The close released the filter units and sounds, so clips load again and ApplyFilterDSPs makes
// new units for the new master group. Sources that were playing are not started again here.
void AudioManager::ReloadAudioSystem()
{
    CloseSystem();
    InitializeSystem();
    ForEachLive<AudioClip>(CLASS_AudioClip, [](AudioClip& clip) { clip.Reload(); });
    for (ListNode<AudioListener>* node = m_Listeners.begin(); node != m_Listeners.end(); node = node->GetNext())
        node->GetData()->ApplyFilterDSPs();
    for (ListNode<AudioReverbZone>* node = m_ReverbZones.begin(); node != m_ReverbZones.end(); node = node->GetNext())
        node->GetData()->ApplyAll();
}

// Changes the running volume and leaves the serialized m_Volume alone, so the next AfterLoad
// returns to that. Without a system the value is dropped.
void AudioManager::SetListenerVolume(float volume)
{
    if (!m_System)
        return;
    m_ListenerVolume = volume;
    if (m_MasterGroup)
        m_MasterGroup->setVolume(volume);
}

void AudioManager::SetListenerAttributes(const Vector3f& position, const Vector3f& velocity, const Vector3f& forward,
                                         const Vector3f& up)
{
    if (!m_System)
        return;
    const SoundKit::Vector p{position.x, position.y, position.z};
    const SoundKit::Vector v{velocity.x, velocity.y, velocity.z};
    const SoundKit::Vector f{forward.x, forward.y, forward.z};
    const SoundKit::Vector u{up.x, up.y, up.z};
    m_System->set3DListenerAttributes(0, &p, &v, &f, &u);
}

// The playing and paused lists share m_Node, while the scheduled list has a node of its own.
void AudioManager::AddSource(AudioSource& source)
{
    m_PlayingSources.PushBack(source.m_Node);
}

// The delay counts DSP clock ticks from the next Update, not from this call. Until then the source
// is off the playing list and gets no updates.
void AudioManager::ScheduleSource(AudioSource& source, uint64_t delay)
{
    source.m_Node.RemoveFromList();
    source.m_ScheduledDelay = delay;
    source.m_ScheduledReserved = 0;
    m_ScheduledSources.PushBack(source.m_ScheduledNode);
}

// Unlinking both nodes covers the playing, paused and scheduled lists, whichever the source is in.
void AudioManager::RemoveSource(AudioSource& source)
{
    source.m_Node.RemoveFromList();
    source.m_ScheduledNode.RemoveFromList();
}

void AudioManager::AddListener(AudioListener& listener)
{
    m_Listeners.PushBack(listener.m_Node);
}

void AudioManager::AddReverbZone(AudioReverbZone& zone)
{
    m_ReverbZones.PushBack(zone.m_Node);
}

void AudioManager::RemoveListener(AudioListener& listener)
{
    listener.m_Node.RemoveFromList();
}

// AddListener appends, so the tail is the listener enabled last. When it leaves, the one enabled
// before it takes over.
AudioListener* AudioManager::GetActiveListener()
{
    ListNode<AudioListener>* node = m_Listeners.last();
    return node ? node->GetData() : nullptr;
}

// Answers 1 for the fixed step and 2 for the frame update. Physics moves a Rigidbody and its
// children in fixed steps, so a velocity measured per frame would jump. A listener on a child of a
// car with a Rigidbody gets 1 on the loop's second pass. Without a transform only the object
// itself is checked, and a null object gives 2.
int32_t AudioManager::GetVelocityUpdateMode(Velto::GameObject* gameObject)
{
    Transform* transform = gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
    if (!transform)
        return gameObject && gameObject->FindComponentOfClass(CLASS_Rigidbody) ? 1 : 2;
    for (; transform; transform = transform->GetParent())
    {
        Velto::GameObject* owner = transform->GetGameObject();
        if (owner && owner->FindComponentOfClass(CLASS_Rigidbody))
            return 1;
    }
    return 2;
}

// Scheduled sources start first and join the playing list, so they get their first Update in the
// same frame. The kit's own update comes last and so works with this frame's positions.
void AudioManager::Update()
{
    if (!m_System)
        return;
    // Under the mixer lock every source scheduled this frame starts from one
    // clock reading, so their relative timing is exact to the sample.
    m_System->lockDSP();
    unsigned int high = 0, low = 0;
    m_System->getDSPClock(&high, &low);
    // The kit splits its 64-bit clock in two, and adding the delay to the joined value lets a
    // carry reach the high half. High 0 and low 4294967290 plus a delay of 10 make 4294967300,
    // sent as high 1 and low 4.
    const uint64_t clock = (static_cast<uint64_t>(high) << 32) | low;
    for (ListNode<AudioSource>* node = m_ScheduledSources.begin(); node != m_ScheduledSources.end();)
    {
        ListNode<AudioSource>* next = node->GetNext();
        AudioSource& source = *node->GetData();
        SoundKit::Channel channel = source.GetMainChannel();
        if (source.m_ScheduledDelay != 0)
        {
            const uint64_t start = clock + source.m_ScheduledDelay;
            channel.setDelay(SoundKit::kDelayDSPClockStart, static_cast<unsigned int>(start >> 32),
                             static_cast<unsigned int>(start & 0xffffffffu));
        }
        // Comes after the delay is set, since a channel unpaused earlier could begin at once. A
        // source whose pause flag is set stays silent but still joins the playing list.
        channel.setPaused(source.IsPausedFlagSet());
        m_PlayingSources.PushBack(source.m_Node);
        node = next;
    }
    m_System->unlockDSP();
    // The walk linked m_Node into the playing list and left the scheduled nodes in place; they are
    // all dropped here.
    m_ScheduledSources.Clear();

    for (ListNode<AudioListener>* node = m_Listeners.begin(); node != m_Listeners.end();)
    {
        ListNode<AudioListener>* next = node->GetNext();
        node->GetData()->Update();
        node = next;
    }
    for (ListNode<AudioSource>* node = m_PlayingSources.begin(); node != m_PlayingSources.end();)
    {
        // Taken before the call, because a source may leave the list during its own Update.
        ListNode<AudioSource>* next = node->GetNext();
        node->GetData()->Update();
        node = next;
    }
    for (ListNode<AudioReverbZone>* node = m_ReverbZones.begin(); node != m_ReverbZones.end();)
    {
        ListNode<AudioReverbZone>* next = node->GetNext();
        node->GetData()->Update();
        node = next;
    }
    m_System->update();
}

// Gives listeners and sources the physics step, in the same order as Update. Reverb zones and the
// kit itself advance only in Update.
void AudioManager::FixedUpdate()
{
    if (!m_System)
        return;
    for (ListNode<AudioListener>* node = m_Listeners.begin(); node != m_Listeners.end();)
    {
        ListNode<AudioListener>* next = node->GetNext();
        node->GetData()->FixedUpdate();
        node = next;
    }
    for (ListNode<AudioSource>* node = m_PlayingSources.begin(); node != m_PlayingSources.end();)
    {
        ListNode<AudioSource>* next = node->GetNext();
        node->GetData()->FixedUpdate();
        node = next;
    }
}

// Pausing moves just the sources that are playing at that moment. One that was not playing stays
// behind, so resuming does not start it.
void AudioManager::SetPause(bool paused)
{
    m_IsPaused = paused;
    if (paused)
    {
        for (ListNode<AudioSource>* node = m_PlayingSources.begin(); node != m_PlayingSources.end();)
        {
            ListNode<AudioSource>* next = node->GetNext();
            AudioSource& source = *node->GetData();
            if (source.IsPlaying())
            {
                source.Pause();
                m_PausedSources.PushBack(source.m_Node);
            }
            node = next;
        }
        return;
    }
    // Each resumed source moves itself back to the playing list.
    for (ListNode<AudioSource>* node = m_PausedSources.begin(); node != m_PausedSources.end();)
    {
        // Must be read before Play, which moves the node to another list; the walk would otherwise
        // continue there.
        ListNode<AudioSource>* next = node->GetNext();
        node->GetData()->Play(0);
        node = next;
    }
}

// The caller's info can come back changed, since the suggested type and decoding flag are
// rewritten here. Callers should test the returned pointer: without a system it is null while the
// result still says kOK.
SoundKit::Sound* AudioManager::CreateSound(const char* nameOrData, SoundKit::CreateSoundInfo& info, unsigned int mode,
                                           bool hardware, SoundKit::Result* result)
{
    if (result)
        *result = SoundKit::kOK;
    if (!m_System)
        return nullptr;
    if (mode & SoundKit::kModeCreateStream)
    {
        // MPEG streams go to the platform's hardware decoder queue unless software decoding is asked for.
        if (info.suggestedSoundType == SoundKit::kTypeMPEG)
            info.suggestedSoundType = SoundKit::kTypeAudioQueue;
        info.softwareDecoding = !hardware;
    }
    SoundKit::Sound* sound = nullptr;
    SoundKit::Result r = m_System->createSound(nameOrData, mode, &info, &sound);
    // An MPEG stream refused as an audio queue gets its second try here with the MPEG type. Other
    // sounds refused for their format are retried the same way, and the second result is the one
    // reported.
    if (r == kErrUnsupportedFormat)
    {
        info.suggestedSoundType = SoundKit::kTypeMPEG;
        r = m_System->createSound(nameOrData, mode, &info, &sound);
    }
    if (result)
        *result = r;
    if (r != SoundKit::kOK || !sound)
    {
        SetLastError(r != SoundKit::kOK ? r : SoundKit::kErrInvalidParam);
        return nullptr;
    }
    sound->setMode(SoundKit::kModeLoopOff);
    return sound;
}

// The kit gets the clip as a plain pointer and hands it to the read callback through the sound, so
// the clip must outlive the sound. Its frequency and channel count must be set before this call.
SoundKit::Sound* AudioManager::CreateLiveStreamSound(AudioClip& clip, bool is3D)
{
    if (!m_System)
        return nullptr;
    SoundKit::CreateSoundInfo info;
    // Counted in samples: at 22050 Hz mono, 4096 samples last about 186 ms and take 8192 bytes in
    // 16-bit form.
    info.decodeBufferSize = 4096;
    info.format = SoundKit::kFormatPCM16;
    info.length = 0;
    info.defaultFrequency = clip.GetFrequency();
    info.numChannels = clip.GetChannelCount();
    info.pcmReadCallback = &AudioClip::LivePCMReadCallback;
    info.userData = &clip;
    const unsigned int mode = SoundKit::kMode3DCustomRolloff | SoundKit::kModeIgnoreTags | SoundKit::kModeOpenUser |
                              SoundKit::kModeCreateStream | SoundKit::kModeSoftware | SoundKit::kModeLoopNormal |
                              (is3D ? SoundKit::kMode3D : SoundKit::kMode2D);
    SoundKit::Sound* sound = nullptr;
    const SoundKit::Result r = m_System->createSound(nullptr, mode, &info, &sound);
    if (r != SoundKit::kOK || !sound)
    {
        SetLastError(r != SoundKit::kOK ? r : SoundKit::kErrInvalidParam);
        return nullptr;
    }
    sound->setMode(SoundKit::kModeLoopOff);
    return sound;
}

// The kit pulls the data through the clip's four file callbacks while it plays. No reference is
// taken here, so the caller must keep the download alive as long as the sound.
SoundKit::Sound* AudioManager::CreateDownloadSound(WWW* download, bool is3D, int type, int format, int frequency,
                                                   int channels)
{
    if (!m_System || !download)
        return nullptr;
    SoundKit::CreateSoundInfo info;
    info.decodeBufferSize = 16384;
    info.format = format;
    info.defaultFrequency = frequency;
    info.numChannels = channels;
    info.suggestedSoundType = type;
    info.userData = download;
    info.fileOpen = &AudioClip::DownloadOpenCallback;
    info.fileClose = &AudioClip::DownloadCloseCallback;
    info.fileRead = &AudioClip::DownloadReadCallback;
    info.fileSeek = &AudioClip::DownloadSeekCallback;
    unsigned int mode = SoundKit::kModeCreateStream | SoundKit::kModeSoftware |
                        (is3D ? SoundKit::kMode3D : SoundKit::kMode2D) | SoundKit::kModeLoopNormal |
                        SoundKit::kMode3DCustomRolloff;
    if (type == SoundKit::kTypeMPEG)
        mode |= SoundKit::kModeMPEGSearch;
    else
        mode |= SoundKit::kModeIgnoreTags;
    // Raw data has no header, so the kit depends on the format, frequency and channel count given
    // above.
    if (type == SoundKit::kTypeRaw)
        mode |= SoundKit::kModeOpenRaw;
    SoundKit::Sound* sound = nullptr;
    // The kit hands the name to the open callback: the download itself.
    const SoundKit::Result r = m_System->createSound(reinterpret_cast<const char*>(download), mode, &info, &sound);
    if (r != SoundKit::kOK || !sound)
    {
        SetLastError(r != SoundKit::kOK ? r : SoundKit::kErrInvalidParam);
        return nullptr;
    }
    sound->setMode(SoundKit::kModeLoopOff);
    return sound;
}

// The kit picks the channel. An empty channel means there is no system or the kit refused, and
// only a refusal sets the last error. Starting paused lets the caller set up the channel before
// anything is heard.
SoundKit::Channel AudioManager::PlaySound(SoundKit::Sound* sound, bool paused)
{
    SoundKit::Channel channel;
    if (!m_System)
        return channel;
    const SoundKit::Result r = m_System->playSound(SoundKit::kChannelFree, sound, paused, &channel);
    if (r != SoundKit::kOK)
    {
        SetLastError(r);
        return SoundKit::Channel();
    }
    return channel;
}
