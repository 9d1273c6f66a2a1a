/*
 * Plays sound from a game object through one main channel for its clip and a list of one-shot
 * channels. Play and PlayOneShot get a channel from a clip, SetupChannel routes it into the
 * source's dry or wet group, and ApplyProperties sends the stored fields to the kit through the
 * setters. The manager's updates then place the channels and drop finished one-shots, while
 * RolloffCallback finds the source from a channel's user data to compute its gain. Stop ends the
 * channels, releases the groups and leaves the manager's lists, so a new start builds the groups
 * again.
 */
#include "Runtime/Audio/AudioSource.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

VELTO_IMPLEMENT_CLASS_WITH_CALLBACKS(AudioSource, nullptr, &AudioSource::InitializeClass, nullptr)
VELTO_IMPLEMENT_TRANSFER(AudioSource)

namespace
{
constexpr const char* kAudioSourcePath = "Runtime/Audio/AudioSource";
constexpr TransferMetaFlags kAudioSliderFlag = 0x800;
// Play-on-awake runs at the delayed-call manager's next pass, whatever the time.
constexpr float kPlayOnAwakeDelay = -10.0f;
constexpr int32_t kPlayOnAwakeModes = DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kRunStartupFrame;
// A direction shorter than this is treated as none, which keeps Update3D from dividing by a length
// near zero.
constexpr float kSourceDirectionEpsilon = 0.00001f;

// Fields come from files and scripts: NaN passes every clamp (each comparison
// with it is false), so it becomes the field's default first.
float OrDefault(float value, float defaultValue)
{
    return std::isnan(value) ? defaultValue : value;
}

void LogKitFailure(SoundKit::Result result, int32_t context)
{
    LogMessageString(SoundKit::GetErrorText(result), 0, kAudioSourcePath, __LINE__, kLogEngineError, context, 0);
}

// Marks the pointer as a one-shot by setting its lowest bit, which is free because the struct
// holds pointers and is aligned accordingly: 0x1000 becomes 0x1001. The main channel stores the
// plain source pointer, and SourceOfChannel tells the two apart by this bit.
void* OneShotUserData(AudioSource::OneShot* oneShot)
{
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(oneShot) | 1u);
}

SoundKit::Vector ToKit(const Vector3f& v)
{
    return SoundKit::Vector{v.x, v.y, v.z};
}

Transform* TransformOf(const Velto::Component& component)
{
    Velto::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->QueryComponent<Transform>() : nullptr;
}

// The curve at the distance clamped into its key range; a curve without keys
// gives 0.
float EvaluateClamped(AnimationCurveFloat& curve, float distance)
{
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    // Outside the keys the end values hold: with keys from 0 to 100, a distance of 250 is
    // evaluated at 100.
    const std::pair<float, float> range = curve.GetRange();
    return curve.Evaluate(std::clamp(distance, range.first, range.second));
}

// A single-key curve, as SetConstantCurve makes it, is a constant, so its value is returned
// without evaluating the curve.
float SingleKeyOrClamped(AnimationCurveFloat& curve, float distance)
{
    return curve.GetKeyCount() == 1 ? curve.GetKey(0).value : EvaluateClamped(curve, distance);
}

// The velocity of the game object's own rigid body; false without one.
bool GetBodyVelocity(Velto::GameObject* gameObject, Vector3f* velocity)
{
    // Just the object's own body counts here, while GetVelocityUpdateMode also looks at the
    // ancestors. A child of a body is thus updated in the fixed step but takes its velocity from
    // its change of position.
    const Rigidbody* body = gameObject ? gameObject->QueryComponent<Rigidbody>() : nullptr;
    if (!body)
        return false;
    *velocity = body->GetVelocity();
    return true;
}

// The factor that turns a change of position into a velocity. Without a time manager it is 0, so
// the derived velocity is zero as well.
float InverseDeltaTime()
{
    const TimeManager* time = GetTimeManager();
    return time ? time->GetFrameRate() : 0.0f;
}
} // namespace

// The order of the calls and the Align after each run of bools define the stored layout, so moving
// a line changes how existing data is read. The cone settings are not transferred.
template <class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_AudioClip, "m_audioClip", kCloneKeepsReferenceFlag);
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kAudioSliderFlag);
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Align();
    transfer.TransferWithTypeName(m_Priority, "Priority", "int");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan2D, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
}

void AudioSource::InitializeClass()
{
    // Adding a component to the game object reaches DidAddComponent, which puts a newly added
    // filter into the wet group without waiting for the next play.
    RegisterMessageHandler<AudioSource, &AudioSource::DidAddComponent>(kOnDidAddComponent);
}

// The curves start constant: pan level 1 and spread 0. No channel exists yet, so ApplyProperties
// only passes the fields through the setters' limits and creates no groups.
AudioSource::AudioSource(BaseAllocator* allocator, int32_t mode)
    : AudioBehaviour(allocator, mode), m_Node(this), m_ScheduledNode(this)
{
    SetConstantCurve(m_PanLevelCustomCurve, 1.0f);
    SetConstantCurve(m_SpreadCustomCurve, 0.0f);
    ApplyProperties();
}

// The channels carry a pointer to this source or to one of its one-shots, so they are stopped
// before the memory goes. The calls after Stop find nothing left to do when it has already
// released the groups and unlinked the nodes.
AudioSource::~AudioSource()
{
    Stop();
    ReleaseGroups();
    m_Node.RemoveFromList();
    m_ScheduledNode.RemoveFromList();
}

// Replaces all keys with one at time 0; Assign takes the usual begin and end pointers.
void AudioSource::SetConstantCurve(AnimationCurveFloat& curve, float value)
{
    const AnimationCurveFloat::Key key(0.0f, value);
    curve.Assign(&key, &key + 1);
}

// ---- Loading and defaults

void AudioSource::AfterLoad(int32_t mode)
{
    AudioBehaviour::AfterLoad(mode);
    ApplyProperties();
    if (IsActive() && (mode & (kAfterLoadFromFile | kAfterLoadCreatedAtRuntime | kAfterLoadActivated)) != 0)
    {
        // Starts the velocity computation from the real position. With a stale one at the origin,
        // a source placed 100 units away would seem to move at 5000 units per second in its first
        // update at 50 frames per second.
        if (Transform* transform = TransformOf(*this))
            m_LastPosition = transform->GetPosition();
    }
}

// Brings loaded values into range before they are used. The minimum distance is repaired first
// because it is the lower bound of the maximum: a loaded pair of 10 and 5 becomes 10 and 10. For
// the pan just NaN is replaced, and its range is left to SetPan.
void AudioSource::RepairAfterLoad()
{
    AudioBehaviour::RepairAfterLoad();
    m_Volume = std::clamp(OrDefault(m_Volume, 1.0f), 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 255);
    m_Pitch = std::clamp(OrDefault(m_Pitch, 1.0f), -3.0f, 3.0f);
    m_DopplerLevel = std::clamp(OrDefault(m_DopplerLevel, 1.0f), 0.0f, 5.0f);
    m_MinDistance = std::max(OrDefault(m_MinDistance, 1.0f), 0.0f);
    m_MaxDistance = std::max(OrDefault(m_MaxDistance, 500.0f), m_MinDistance);
    m_Pan2D = OrDefault(m_Pan2D, 0.0f);
    // An empty spread curve means full spread, not the construction default.
    for (AnimationCurveFloat* curve : {&m_PanLevelCustomCurve, &m_SpreadCustomCurve})
    {
        if (curve->GetKeyCount() == 0)
            SetConstantCurve(*curve, 1.0f);
        else if (curve->GetKeyCount() == 1)
            SetConstantCurve(*curve, std::clamp(OrDefault(curve->GetKey(0).value, 1.0f), 0.0f, 1.0f));
    }
}

// Sets the fields alone; a channel that is already sounding keeps its values until ApplyProperties
// runs.
void AudioSource::ResetToDefaults()
{
    AudioBehaviour::ResetToDefaults();
    m_AudioClip = nullptr;
    m_PlayOnAwake = true;
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = false;
    m_Mute = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan2D = 0.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_BypassEffects = false;
    m_ConeInsideAngle = 360.0f;
    m_ConeOutsideAngle = 360.0f;
    m_ConeOutsideVolume = 1.0f;
    SetConstantCurve(m_PanLevelCustomCurve, 1.0f);
    SetConstantCurve(m_SpreadCustomCurve, 0.0f);
}

// ---- Enabling

void AudioSource::AddToManager()
{
    // The start is not made here but queued under the instance ID, and only in a running world.
    if (!m_PlayOnAwake || !IsWorldRunning())
        return;
    if (DelayedCallManager* calls = DelayedCallManager::Get())
        calls->ScheduleCall(&AudioSource::PlayOnAwakeCallback, GetInstanceID(), kPlayOnAwakeDelay, nullptr, 0.0f,
                            nullptr, kPlayOnAwakeModes);
}

void AudioSource::PlayOnAwakeCallback(Object* target, void*)
{
    auto* source = static_cast<AudioSource*>(target);
    // The state can change between the scheduling and this call, so everything is tested again: a
    // source that was started, deactivated or switched off play-on-awake in the meantime is left
    // alone.
    if (IsWorldRunning() && !source->IsPlaying() && source->IsActive() && source->m_PlayOnAwake)
        source->Play(0);
}

void AudioSource::RemoveFromManager()
{
    Stop();
}

void AudioSource::Deactivate(int32_t operation)
{
    // The old scene's objects during a level load keep sounding.
    if (operation == Velto::kDeactivateForLevelLoad)
        return;
    AudioBehaviour::Deactivate(operation);
    Stop();
}

void AudioSource::DidAddComponent()
{
    ApplyFilterDSPs();
}

// ---- Playing

AudioClip* AudioSource::GetClip() const
{
    return m_AudioClip.Get();
}

// Comparing instance IDs, with 0 for null, lets setting the same clip again pass without
// interrupting it. A different clip stops the source first, one-shots included.
void AudioSource::SetClip(AudioClip* clip)
{
    if (m_AudioClip.GetInstanceID() == (clip ? clip->GetInstanceID() : 0))
        return;
    Stop();
    m_AudioClip = clip;
}

// Resumes a paused main channel where it stands, or else starts the clip from the beginning.
// Paused one-shots are resumed before the clip is looked at, so this works for a source without a
// clip. The sound does not start here: the channel is handed to the manager, which starts it in
// its next Update.
void AudioSource::Play(uint64_t delay)
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager || !manager->GetSystem())
        return;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setPaused(false);
    AudioClip* clip = GetClip();
    if (!clip || !clip->EnsureLoaded())
        return;
    if (!m_Channel.IsNull())
    {
        bool paused = false;
        if (m_Channel.getPaused(&paused) == SoundKit::kOK && paused)
        {
            // The end of a pause: the channel goes on where it was.
            ApplyProperties();
            m_Channel.setPaused(false);
            manager->AddSource(*this);
            return;
        }
    }
    // A fresh start clears out the old channel and the one-shots. The groups go too, and
    // SetupChannel makes them again below.
    Stop();
    m_Channel = clip->CreateChannel();
    if (m_Channel.IsNull())
        return;
    // Set before the channel is configured, so that a rolloff request for it can already find this
    // source.
    m_Channel.setUserData(this);
    if (!SetupChannel(m_Channel))
    {
        // Stopped rather than only forgotten: a live channel would keep naming this source.
        m_Channel.stop();
        m_Channel = SoundKit::Channel();
        return;
    }
    // Settings, 3D placement and the rewind to sample 0 come before the scheduling, so the first
    // audible samples have the right volume and position.
    ApplyProperties();
    Update3D(m_Channel);
    m_Channel.setPosition(0, SoundKit::kTimeUnitPCM);
    manager->ScheduleSource(*this, delay);
    m_Paused = false;
}

// Plays a clip beside the main channel on a channel of its own. The OneShot belongs to m_OneShots
// once it is added and is freed by StopOneShot; on a failure before that it is deleted here. The
// volume scale is kept in it because each later SetVolume needs it again.
void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager || !manager->GetSystem())
        return;
    auto* oneShot = new OneShot;
    oneShot->channel = clip.CreateChannel();
    if (!oneShot->channel.IsNull() && !SetupChannel(oneShot->channel))
    {
        oneShot->channel.stop();
        oneShot->channel = SoundKit::Channel();
    }
    oneShot->clip = &clip;
    oneShot->volumeScale = volumeScale;
    oneShot->source = this;
    if (oneShot->channel.IsNull())
    {
        delete oneShot;
        return;
    }
    oneShot->channel.setUserData(OneShotUserData(oneShot));
    Transform* transform = TransformOf(*this);
    const SoundKit::Vector position = ToKit(transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f));
    const SoundKit::Vector still{0.0f, 0.0f, 0.0f};
    oneShot->channel.set3DAttributes(&position, &still);
    // Must come before ApplyProperties, whose setters reach the one-shots through this list, and
    // the channel is unpaused only after that. Joining the manager's list then gives it the
    // updates that notice its end.
    m_OneShots.push_back(oneShot);
    ApplyProperties();
    oneShot->channel.setPaused(false);
    manager->AddSource(*this);
}

// Frees the object but leaves the pointer in m_OneShots, so the caller must erase that entry or
// clear the list straight afterwards.
void AudioSource::StopOneShot(OneShot* oneShot)
{
    oneShot->channel.stop();
    delete oneShot;
}

// Channels are stopped before the groups they play in are released. Without a manager, as can
// happen at shutdown, the source unlinks its own nodes so that no list keeps pointing at it.
// Calling it on a silent source is harmless.
void AudioSource::Stop()
{
    if (!m_Channel.IsNull())
        m_Channel.stop();
    m_Channel = SoundKit::Channel();
    for (OneShot* oneShot : m_OneShots)
        StopOneShot(oneShot);
    m_OneShots.clear();
    ReleaseGroups();
    if (AudioManager* manager = GetAudioManagerOrNull())
        manager->RemoveSource(*this);
    else
    {
        m_Node.RemoveFromList();
        m_ScheduledNode.RemoveFromList();
    }
}

// Leaves the channels, groups and list entries in place, so that Play can continue from the same
// position. m_Paused makes IsPlaying ask the kit for the real state.
void AudioSource::Pause()
{
    m_Paused = true;
    m_Channel.setPaused(true);
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setPaused(true);
}

// Answers for the main channel alone; one-shots do not count. While m_Paused is false, a handle
// the kit still accepts is enough, so a source waiting for its scheduled start counts as playing
// even if its channel is held paused.
bool AudioSource::IsPlaying()
{
    if (m_Channel.IsNull())
        return false;
    bool paused = false;
    if (m_Channel.getPaused(&paused) != SoundKit::kOK)
        return false;
    if (!m_Paused)
        return true;
    bool playing = false;
    return m_Channel.isPlaying(&playing) == SoundKit::kOK && playing && !paused;
}

// The pointers are cleared after the release, which makes repeated calls harmless and tells
// SetupChannel to create new groups.
void AudioSource::ReleaseGroups()
{
    if (m_WetGroup)
        m_WetGroup->release();
    if (m_DryGroup)
        m_DryGroup->release();
    m_WetGroup = nullptr;
    m_DryGroup = nullptr;
}

// Beyond what Stop does, this also releases the DSPs held by the filter components of the game
// object, so no kit object of theirs stays behind.
void AudioSource::Cleanup()
{
    Stop();
    ReleaseFilterDSPs();
    ReleaseGroups();
}

void AudioSource::ReleaseFilterDSPs()
{
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Velto::Component* component = gameObject->GetComponentAtIndex(i);
        if (component && IsAudioFilter(*component))
            static_cast<AudioFilter*>(component)->ReleaseDSP();
    }
}

// ---- Groups and filters

bool AudioSource::SetupChannel(SoundKit::Channel channel)
{
    // Makes the missing groups, hangs them under the master group and puts the channel into the
    // one that m_BypassEffects selects. Filters are attached to the wet group alone, so a channel
    // in the dry group is heard without them. On false the channel is in neither chosen group, and
    // the callers stop it.
    AudioManager* manager = GetAudioManagerOrNull();
    SoundKit::System* system = manager ? manager->GetSystem() : nullptr;
    if (!system)
        return false;
    SoundKit::Result r;
    // A failed creation is logged and the pointer reset, so the next call tries again. It matters
    // to this channel only if the failed group is the one it needs.
    if (!m_DryGroup && (r = system->createChannelGroup("Dry Group", &m_DryGroup)) != SoundKit::kOK)
    {
        m_DryGroup = nullptr;
        LogKitFailure(r, GetInstanceID());
    }
    if (!m_WetGroup)
    {
        if ((r = system->createChannelGroup("Wet Group", &m_WetGroup)) != SoundKit::kOK)
        {
            m_WetGroup = nullptr;
            LogKitFailure(r, GetInstanceID());
        }
        else
        {
            // A new wet group has no DSPs yet, so the filters are attached at once, even when no
            // channel was passed.
            ApplyFilterDSPs();
        }
    }
    if (channel.IsNull())
        return true;
    if (SoundKit::ChannelGroup* master = manager->GetMasterGroup())
    {
        // The groups are offered to the master group on each call, not just when they are new; a
        // refusal is logged and does not stop the setup.
        for (SoundKit::ChannelGroup* group : {m_DryGroup, m_WetGroup})
            if (group && (r = master->addGroup(group)) != SoundKit::kOK)
                LogKitFailure(r, GetInstanceID());
    }
    SoundKit::ChannelGroup* target = m_BypassEffects ? m_DryGroup : m_WetGroup;
    const bool attached = target && channel.setChannelGroup(target) == SoundKit::kOK;
    ApplyFilterDSPs();
    return attached;
}

// Removes each filter's DSP from wherever it is and adds it to the wet group again, going through
// the components in order. Because of the removal, repeated calls do not attach a DSP twice.
// Without a wet group there is nothing to do yet, since SetupChannel calls this when it makes one.
void AudioSource::ApplyFilterDSPs()
{
    if (!m_WetGroup)
        return;
    Velto::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Velto::Component* component = gameObject->GetComponentAtIndex(i);
        if (!component || !IsAudioFilter(*component))
            continue;
        SoundKit::DSP* dsp = static_cast<AudioFilter*>(component)->GetDSP();
        if (!dsp)
            continue;
        SoundKit::Result r;
        if ((r = dsp->remove()) != SoundKit::kOK)
            LogKitFailure(r, GetInstanceID());
        if ((r = m_WetGroup->addDSP(dsp)) != SoundKit::kOK)
            LogKitFailure(r, GetInstanceID());
    }
}

// ---- Settings

void AudioSource::SetVolume(float volume)
{
    m_Volume = std::clamp(OrDefault(volume, 1.0f), 0.0f, 1.0f);
    m_Channel.setVolume(m_Volume);
    // The scale is applied on top of the source's volume: 0.8 with a scale of 0.5 plays the
    // one-shot at 0.4.
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setVolume(m_Volume * oneShot->volumeScale);
}

// The kit takes a playback frequency, so pitch is multiplied by the clip's own rate: 1.5 on a
// 44100 Hz clip gives 66150. A live stream cannot run backwards, so its pitch is limited to 0 to 3
// and -1 becomes 0.
void AudioSource::SetPitch(float pitch)
{
    pitch = OrDefault(pitch, 1.0f);
    AudioClip* clip = GetClip();
    if (clip && clip->IsLiveStream())
        pitch = std::clamp(pitch, 0.0f, 3.0f);
    m_Pitch = pitch;
    // A progressive clip's frequency is unknown until its stream's first
    // bytes: the pitch is applied again at each update until it is known.
    m_PitchAwaitsFrequency = false;
    if (clip)
    {
        const int32_t frequency = clip->UpdateFrequency();
        m_PitchAwaitsFrequency = frequency == 0 && clip->IsProgressive() && !m_Channel.IsNull();
        m_Channel.setFrequency(m_Pitch * static_cast<float>(frequency));
    }
    for (OneShot* oneShot : m_OneShots)
    {
        // One-shots may play other clips than the source's, so each uses the rate of its own clip.
        // A single unknown rate is enough to keep the retry flag set.
        const int32_t frequency = oneShot->clip->UpdateFrequency();
        m_PitchAwaitsFrequency |= frequency == 0 && oneShot->clip->IsProgressive();
        oneShot->channel.setFrequency(m_Pitch * static_cast<float>(frequency));
    }
}

// The setting is for the main channel; one-shots are set to play once whatever it says.
void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    m_Channel.setMode(loop ? SoundKit::kModeLoopNormal : SoundKit::kModeLoopOff);
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setMode(SoundKit::kModeLoopOff);
}

// The kit's answer is read back and stored, so the field shows what is really in effect. Without a
// channel, or when the kit refuses, the requested value is kept. The one-shots then follow the
// stored value.
void AudioSource::SetMute(bool mute)
{
    bool stored = mute;
    if (!m_Channel.IsNull() && m_Channel.setMute(mute) == SoundKit::kOK)
        m_Channel.getMute(&stored);
    m_Mute = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setMute(m_Mute);
}

// A live channel gets the raw number and its own limit is read back; otherwise the clamp here
// decides, so 300 is stored as 255. The doppler, distance and pan setters follow the same pattern.
void AudioSource::SetPriority(int32_t priority)
{
    int stored = std::clamp(priority, 0, 255);
    if (!m_Channel.IsNull() && m_Channel.setPriority(priority) == SoundKit::kOK)
        m_Channel.getPriority(&stored);
    m_Priority = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setPriority(m_Priority);
}

void AudioSource::SetDopplerLevel(float level)
{
    level = OrDefault(level, 1.0f);
    float stored = std::clamp(level, 0.0f, 5.0f);
    if (!m_Channel.IsNull() && m_Channel.set3DDopplerLevel(level) == SoundKit::kOK)
        m_Channel.get3DDopplerLevel(&stored);
    m_DopplerLevel = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetMinDistance(float distance)
{
    distance = OrDefault(distance, 1.0f);
    float stored = std::max(distance, 0.0f);
    // The kit reports both distances together. The maximum goes into a local and is dropped,
    // because this setter changes only the minimum.
    float maxDistance = m_MaxDistance;
    if (!m_Channel.IsNull() && m_Channel.set3DMinMaxDistance(distance, m_MaxDistance) == SoundKit::kOK)
        m_Channel.get3DMinMaxDistance(&stored, &maxDistance);
    m_MinDistance = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMaxDistance(float distance)
{
    distance = OrDefault(distance, 500.0f);
    // The maximum cannot fall below the stored minimum, so with a minimum of 20 a request for 10
    // stores 20. When both change, the minimum must therefore be set first.
    float stored = std::max(distance, m_MinDistance);
    float minDistance = m_MinDistance;
    if (!m_Channel.IsNull() && m_Channel.set3DMinMaxDistance(m_MinDistance, distance) == SoundKit::kOK)
        m_Channel.get3DMinMaxDistance(&minDistance, &stored);
    m_MaxDistance = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetPan(float pan)
{
    pan = OrDefault(pan, 0.0f);
    float stored = std::clamp(pan, -1.0f, 1.0f);
    if (!m_Channel.IsNull() && m_Channel.setPan(pan) == SoundKit::kOK)
        m_Channel.getPan(&stored);
    m_Pan2D = stored;
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.setPan(m_Pan2D);
}

// The kit takes the three cone values in one call, so each cone setter stores its own value and
// sends all three. The values read back replace the fields before the one-shots get them.
void AudioSource::ApplyConeSettings()
{
    if (!m_Channel.IsNull() &&
        m_Channel.set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume) == SoundKit::kOK)
        m_Channel.get3DConeSettings(&m_ConeInsideAngle, &m_ConeOutsideAngle, &m_ConeOutsideVolume);
    for (OneShot* oneShot : m_OneShots)
        oneShot->channel.set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
}

void AudioSource::SetConeInsideAngle(float angle)
{
    m_ConeInsideAngle = angle;
    ApplyConeSettings();
}

void AudioSource::SetConeOutsideAngle(float angle)
{
    m_ConeOutsideAngle = angle;
    ApplyConeSettings();
}

void AudioSource::SetConeOutsideVolume(float volume)
{
    m_ConeOutsideVolume = volume;
    ApplyConeSettings();
}

// Moves sounding channels between the dry and wet groups through SetupChannel. One that cannot be
// attached is stopped: the main handle is cleared, and a one-shot is freed and erased, with the
// iterator taken from erase.
void AudioSource::SetBypassEffects(bool bypass)
{
    m_BypassEffects = bypass;
    if (!m_Channel.IsNull() && !SetupChannel(m_Channel))
    {
        m_Channel.stop();
        m_Channel = SoundKit::Channel();
    }
    for (auto it = m_OneShots.begin(); it != m_OneShots.end();)
    {
        if (SetupChannel((*it)->channel))
        {
            ++it;
            continue;
        }
        StopOneShot(*it);
        it = m_OneShots.erase(it);
    }
}

// Passes each stored field through its setter, which limits it and sends it to the main channel
// and the one-shots. The minimum distance goes before the maximum, which is checked against it.
void AudioSource::ApplyProperties()
{
    SetConeOutsideAngle(m_ConeOutsideAngle);
    SetConeInsideAngle(m_ConeInsideAngle);
    SetConeOutsideVolume(m_ConeOutsideVolume);
    SetPriority(m_Priority);
    SetDopplerLevel(m_DopplerLevel);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan2D);
    SetPitch(m_Pitch);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetBypassEffects(m_BypassEffects);
    AudioClip* clip = GetClip();
    // The channel is tested again here because SetBypassEffects may just have dropped it.
    if (clip && !m_Channel.IsNull())
        m_Channel.setMode(clip->m_3D ? SoundKit::kMode3D : SoundKit::kMode2D);
}

// ---- Updates

void AudioSource::Update()
{
    // Resends the pitch until the clip's rate is known; SetPitch clears the flag itself once it
    // is.
    if (m_PitchAwaitsFrequency)
        SetPitch(m_Pitch);
    // Zero means not yet determined. The mode is found at the first update and then kept: 1 leaves
    // the channel work to FixedUpdate, 2 does it here, so a source is not updated in both.
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 2)
        UpdateChannels();
}

void AudioSource::FixedUpdate()
{
    if (m_VelocityUpdateMode == 0)
        m_VelocityUpdateMode = AudioManager::GetVelocityUpdateMode(GetGameObject());
    if (m_VelocityUpdateMode == 1)
        UpdateChannels();
}

// One-shots that have ended, or whose channel the kit no longer accepts, are freed here; this is
// how they leave the list without a Stop. A paused main channel keeps its last placement until it
// plays again.
void AudioSource::UpdateChannels()
{
    for (auto it = m_OneShots.begin(); it != m_OneShots.end();)
    {
        bool playing = false;
        if ((*it)->channel.isPlaying(&playing) == SoundKit::kOK && playing && Update3D((*it)->channel))
        {
            ++it;
            continue;
        }
        StopOneShot(*it);
        it = m_OneShots.erase(it);
    }
    if (m_Channel.IsNull())
        return;
    bool paused = false;
    const SoundKit::Result r = m_Channel.getPaused(&paused);
    if (r == SoundKit::kErrInvalidHandle)
        m_Channel = SoundKit::Channel(); // it ended or another play took its voice
    else if (r == SoundKit::kOK && !paused)
        Update3D(m_Channel);
}

// Sends direction, position, velocity and the listener-dependent values to one channel. False
// means the channel is null or its handle no longer valid, which makes UpdateChannels drop a
// one-shot.
bool AudioSource::Update3D(SoundKit::Channel channel)
{
    if (channel.IsNull())
        return false;
    bool playing = false;
    // The call serves to test the handle; whether the channel is playing is not used.
    if (channel.isPlaying(&playing) == SoundKit::kErrInvalidHandle)
        return false;
    Transform* transform = TransformOf(*this);
    const Vector3f position = transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f velocity;
    // Without a body, the velocity is the movement since the last update times the frame rate: 0.2
    // units at 50 frames per second give 10 units per second.
    if (!GetBodyVelocity(GetGameObject(), &velocity))
        velocity = (position - m_LastPosition) * InverseDeltaTime();

    // The sound cone points along the transform's local z axis, normalized for the kit; a
    // degenerate direction becomes the zero vector.
    Vector3f cone = transform ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
    const float length = Magnitude(cone);
    cone = length < kSourceDirectionEpsilon ? Vector3f(0.0f, 0.0f, 0.0f) : cone / length;
    const SoundKit::Vector kitCone = ToKit(cone);
    channel.set3DConeOrientation(&kitCone);
    const SoundKit::Vector kitPosition = ToKit(position);
    const SoundKit::Vector kitVelocity = ToKit(velocity);
    channel.set3DAttributes(&kitPosition, &kitVelocity);

    AudioManager* manager = GetAudioManagerOrNull();
    if (AudioListener* listener = manager ? manager->GetActiveListener() : nullptr)
    {
        // Pan level and spread depend on the distance to the active listener. The spread curve
        // holds a fraction of a full circle, so 0.25 gives 90 degrees. Without a listener both
        // stay as they were.
        const float distance = Magnitude(position - listener->GetLastPosition());
        channel.set3DPanLevel(SingleKeyOrClamped(m_PanLevelCustomCurve, distance));
        if (GetClip())
            channel.set3DSpread(360.0f * SingleKeyOrClamped(m_SpreadCustomCurve, distance));
        // The cutoff by distance belongs to the low-pass filter component
        // (class 169), which no engine class implements.
    }
    m_LastPosition = position;
    return true;
}

// ---- Rolloff

AudioSource* AudioSource::SourceOfChannel(SoundKit::Channel channel)
{
    void* data = nullptr;
    if (channel.getUserData(&data) != SoundKit::kOK || !data)
        return nullptr;
    // Undoes OneShotUserData: a set lowest bit means a OneShot, so 0x1001 is read as the object at
    // 0x1000 and its source is returned. Without the bit, the pointer is the source itself.
    const auto bits = reinterpret_cast<uintptr_t>(data);
    if (bits & 1u)
        return reinterpret_cast<OneShot*>(bits & ~uintptr_t(1))->source;
    return static_cast<AudioSource*>(data);
}

// The kit calls this for the gain of a 3D channel. A channel that leads to no source gets 0 and is
// silent.
float AudioSource::RolloffCallback(SoundKit::Channel channel, float distance)
{
    AudioSource* source = SourceOfChannel(channel);
    return source ? source->Rolloff(distance) : 0.0f;
}

float AudioSource::Rolloff(float distance)
{
    switch (m_RolloffMode)
    {
    case kRolloffLogarithmic:
    {
        const AudioManager* manager = GetAudioManagerOrNull();
        const float scale = manager ? manager->m_RolloffScale : 1.0f;
        // The scale stretches only the part beyond the minimum distance. With a minimum of 1,
        // distance 4 gives 1/4; a scale of 2 makes the distance 7 and the gain about 0.14. The
        // lower bound in the division keeps a distance of 0 from dividing by zero.
        if (distance > m_MinDistance && scale != 1.0f)
            distance = m_MinDistance + scale * (distance - m_MinDistance);
        return m_MinDistance / std::max(distance, 0.000001f);
    }
    case kRolloffLinear:
    {
        const float range = m_MaxDistance - m_MinDistance;
        // Falls from 1 at the minimum to 0 at the maximum: with 10 and 110, distance 35 gives
        // 0.75. Equal distances leave no range to divide by, so the gain stays full.
        return range > 0.0f ? (m_MaxDistance - distance) / range : 1.0f;
    }
    // The curve's value is the gain itself, and a curve without keys gives silence. An unknown
    // mode leaves the gain at 1.
    case kRolloffCustom: return EvaluateClamped(m_RolloffCustomCurve, distance);
    default: return 1.0f;
    }
}
