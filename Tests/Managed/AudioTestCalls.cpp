// The test-only internal calls of VeltoTesting.AudioTestCalls
// (Tests/Managed/Support/AudioTestCalls.cs): what a source, its channels and
// the master group hold, and the runner's kit: the loopback output (no sound
// device needed, nothing mixes unless asked), behind a wrapper that counts
// the mixer-rate queries, reopened at another rate on request.
// Registered with the runner's other test calls, from the runtime's start hook.
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/SoundKit.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Managed/ManagedTestRunner.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace
{
// Routes the audio manager's kit calls through a counting wrapper and gives managed tests a view
// of native audio state. RegisterAudioTestCalls installs CountingLoopbackCreate as the kit's
// factory, which has to happen before the audio manager creates its system, and then binds the
// table at the end to managed names. From then on the manager talks to a CountingSystem, which
// forwards to the real kit and raises gSoftwareFormatCalls, the one piece of mutable state kept
// here. The reading functions turn a managed handle into an AudioSource, or fetch the manager, and
// answer NaN, -1 or 0 when there is nothing to read.
constexpr int kRunnerOutputRate = 22050;
// Grows for the whole run and is not reset here, not even by ReopenKit, so a test should compare
// readings taken before and after the step it measures. For example, 3 before and 4 after means
// one query.
int gSoftwareFormatCalls = 0;

// The real kit, every call passed on; only the mixer-rate query is counted.
class CountingSystem final : public SoundKit::System
{
public:
    // Takes over the real kit: release() passes the release on to it, so whoever made the inner
    // system must not release it separately.
    explicit CountingSystem(SoundKit::System* inner) : m_Inner(inner) {}

    SoundKit::Result getSoftwareFormat(int* sampleRate) override
    {
        // Counted before the call is passed on, so a query that fails in the real kit counts too.
        ++gSoftwareFormatCalls;
        return m_Inner->getSoftwareFormat(sampleRate);
    }
    // Ends both objects: the real kit is released first, while m_Inner can still be read, and then
    // the wrapper deletes itself. It must therefore have been made with new, and the pointer is
    // dead for the caller afterwards, whatever the result says.
    SoundKit::Result release() override
    {
        // Kept in a local because no member may be touched once the object has deleted itself.
        const SoundKit::Result r = m_Inner->release();
        delete this;
        return r;
    }
    SoundKit::Result getNumDrivers(int* count) override { return m_Inner->getNumDrivers(count); }
    SoundKit::Result getDriver(int* driver) override { return m_Inner->getDriver(driver); }
    SoundKit::Result getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode) override
    {
        return m_Inner->getDriverCaps(id, caps, outputRate, speakerMode);
    }
    // Passed on like the rest, so a caller that picks another output after creation reaches the
    // real kit; the loopback choice made in CountingLoopbackCreate is not enforced here.
    SoundKit::Result setOutput(int output) override { return m_Inner->setOutput(output); }
    SoundKit::Result setDriver(int driver) override { return m_Inner->setDriver(driver); }
    SoundKit::Result setSpeakerMode(int speakerMode) override { return m_Inner->setSpeakerMode(speakerMode); }
    SoundKit::Result setDSPBufferSize(unsigned int length, int numBuffers) override
    {
        return m_Inner->setDSPBufferSize(length, numBuffers);
    }
    SoundKit::Result init(int maxChannels, unsigned int flags, void* platformData) override
    {
        return m_Inner->init(maxChannels, flags, platformData);
    }
    SoundKit::Result setStreamBufferSize(unsigned int size, unsigned int unit) override
    {
        return m_Inner->setStreamBufferSize(size, unit);
    }
    SoundKit::Result setCallback(SoundKit::SystemCallback callback) override { return m_Inner->setCallback(callback); }
    SoundKit::Result set3DRolloffCallback(SoundKit::RolloffCallback callback) override
    {
        return m_Inner->set3DRolloffCallback(callback);
    }
    // The group handed out is the inner kit's own object, not a wrapped one. The same goes for the
    // groups, sounds, DSP units and reverbs that the create calls below give back.
    SoundKit::Result getMasterChannelGroup(SoundKit::ChannelGroup** group) override
    {
        return m_Inner->getMasterChannelGroup(group);
    }
    SoundKit::Result createChannelGroup(const char* name, SoundKit::ChannelGroup** group) override
    {
        return m_Inner->createChannelGroup(name, group);
    }
    SoundKit::Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override
    {
        return m_Inner->set3DSettings(dopplerScale, distanceFactor, rolloffScale);
    }
    SoundKit::Result set3DListenerAttributes(int listener, const SoundKit::Vector* position,
                                             const SoundKit::Vector* velocity, const SoundKit::Vector* forward,
                                             const SoundKit::Vector* up) override
    {
        return m_Inner->set3DListenerAttributes(listener, position, velocity, forward, up);
    }
    SoundKit::Result createSound(const char* nameOrData, unsigned int mode, const SoundKit::CreateSoundInfo* info,
                                 SoundKit::Sound** sound) override
    {
        return m_Inner->createSound(nameOrData, mode, info, sound);
    }
    SoundKit::Result playSound(int channelIndex, SoundKit::Sound* sound, bool paused,
                               SoundKit::Channel* channel) override
    {
        return m_Inner->playSound(channelIndex, sound, paused, channel);
    }
    SoundKit::Result lockDSP() override { return m_Inner->lockDSP(); }
    SoundKit::Result getDSPClock(unsigned int* high, unsigned int* low) override
    {
        return m_Inner->getDSPClock(high, low);
    }
    SoundKit::Result unlockDSP() override { return m_Inner->unlockDSP(); }
    SoundKit::Result update() override { return m_Inner->update(); }
    SoundKit::Result createDSPByType(int type, SoundKit::DSP** dsp) override
    {
        return m_Inner->createDSPByType(type, dsp);
    }
    SoundKit::Result createReverb(SoundKit::Reverb** reverb) override { return m_Inner->createReverb(reverb); }
    // Unlike release(), this leaves the wrapper and its m_Inner pointer in place, so later calls
    // can still be forwarded.
    SoundKit::Result close() override { return m_Inner->close(); }
    SoundKit::Result setLoopbackFormat(int sampleRate, int speakerMode) override
    {
        return m_Inner->setLoopbackFormat(sampleRate, speakerMode);
    }
    SoundKit::Result renderLoopback(float* buffer, unsigned int frames) override
    {
        return m_Inner->renderLoopback(buffer, frames);
    }
    SoundKit::Result simulateDeviceLoss() override { return m_Inner->simulateDeviceLoss(); }
    SoundKit::Result channelSetPaused(const SoundKit::Channel& c, bool paused) override
    {
        return m_Inner->channelSetPaused(c, paused);
    }
    SoundKit::Result channelGetPaused(const SoundKit::Channel& c, bool* paused) override
    {
        return m_Inner->channelGetPaused(c, paused);
    }
    SoundKit::Result channelIsPlaying(const SoundKit::Channel& c, bool* playing) override
    {
        return m_Inner->channelIsPlaying(c, playing);
    }
    SoundKit::Result channelStop(const SoundKit::Channel& c) override { return m_Inner->channelStop(c); }
    SoundKit::Result channelSetDelay(const SoundKit::Channel& c, int type, unsigned int high, unsigned int low) override
    {
        return m_Inner->channelSetDelay(c, type, high, low);
    }
    SoundKit::Result channelSetPosition(const SoundKit::Channel& c, unsigned int position, unsigned int unit) override
    {
        return m_Inner->channelSetPosition(c, position, unit);
    }
    SoundKit::Result channelGetPosition(const SoundKit::Channel& c, unsigned int* position, unsigned int unit) override
    {
        return m_Inner->channelGetPosition(c, position, unit);
    }
    SoundKit::Result channelSetUserData(const SoundKit::Channel& c, void* data) override
    {
        return m_Inner->channelSetUserData(c, data);
    }
    SoundKit::Result channelGetUserData(const SoundKit::Channel& c, void** data) override
    {
        return m_Inner->channelGetUserData(c, data);
    }
    SoundKit::Result channelSetMode(const SoundKit::Channel& c, unsigned int mode) override
    {
        return m_Inner->channelSetMode(c, mode);
    }
    SoundKit::Result channelSetVolume(const SoundKit::Channel& c, float volume) override
    {
        return m_Inner->channelSetVolume(c, volume);
    }
    SoundKit::Result channelGetVolume(const SoundKit::Channel& c, float* volume) override
    {
        return m_Inner->channelGetVolume(c, volume);
    }
    SoundKit::Result channelSetFrequency(const SoundKit::Channel& c, float frequency) override
    {
        return m_Inner->channelSetFrequency(c, frequency);
    }
    SoundKit::Result channelGetFrequency(const SoundKit::Channel& c, float* frequency) override
    {
        return m_Inner->channelGetFrequency(c, frequency);
    }
    SoundKit::Result channelSetPan(const SoundKit::Channel& c, float pan) override
    {
        return m_Inner->channelSetPan(c, pan);
    }
    SoundKit::Result channelGetPan(const SoundKit::Channel& c, float* pan) override
    {
        return m_Inner->channelGetPan(c, pan);
    }
    SoundKit::Result channelSetMute(const SoundKit::Channel& c, bool mute) override
    {
        return m_Inner->channelSetMute(c, mute);
    }
    SoundKit::Result channelGetMute(const SoundKit::Channel& c, bool* mute) override
    {
        return m_Inner->channelGetMute(c, mute);
    }
    SoundKit::Result channelSetPriority(const SoundKit::Channel& c, int priority) override
    {
        return m_Inner->channelSetPriority(c, priority);
    }
    SoundKit::Result channelGetPriority(const SoundKit::Channel& c, int* priority) override
    {
        return m_Inner->channelGetPriority(c, priority);
    }
    SoundKit::Result channelSet3DMinMaxDistance(const SoundKit::Channel& c, float minDistance,
                                                float maxDistance) override
    {
        return m_Inner->channelSet3DMinMaxDistance(c, minDistance, maxDistance);
    }
    SoundKit::Result channelGet3DMinMaxDistance(const SoundKit::Channel& c, float* minDistance,
                                                float* maxDistance) override
    {
        return m_Inner->channelGet3DMinMaxDistance(c, minDistance, maxDistance);
    }
    SoundKit::Result channelSet3DDopplerLevel(const SoundKit::Channel& c, float level) override
    {
        return m_Inner->channelSet3DDopplerLevel(c, level);
    }
    SoundKit::Result channelGet3DDopplerLevel(const SoundKit::Channel& c, float* level) override
    {
        return m_Inner->channelGet3DDopplerLevel(c, level);
    }
    SoundKit::Result channelSet3DConeSettings(const SoundKit::Channel& c, float insideAngle, float outsideAngle,
                                              float outsideVolume) override
    {
        return m_Inner->channelSet3DConeSettings(c, insideAngle, outsideAngle, outsideVolume);
    }
    SoundKit::Result channelGet3DConeSettings(const SoundKit::Channel& c, float* insideAngle, float* outsideAngle,
                                              float* outsideVolume) override
    {
        return m_Inner->channelGet3DConeSettings(c, insideAngle, outsideAngle, outsideVolume);
    }
    SoundKit::Result channelSet3DConeOrientation(const SoundKit::Channel& c,
                                                 const SoundKit::Vector* orientation) override
    {
        return m_Inner->channelSet3DConeOrientation(c, orientation);
    }
    SoundKit::Result channelSet3DAttributes(const SoundKit::Channel& c, const SoundKit::Vector* position,
                                            const SoundKit::Vector* velocity) override
    {
        return m_Inner->channelSet3DAttributes(c, position, velocity);
    }
    SoundKit::Result channelSet3DPanLevel(const SoundKit::Channel& c, float level) override
    {
        return m_Inner->channelSet3DPanLevel(c, level);
    }
    SoundKit::Result channelSet3DSpread(const SoundKit::Channel& c, float angle) override
    {
        return m_Inner->channelSet3DSpread(c, angle);
    }
    SoundKit::Result channelGet3DSpread(const SoundKit::Channel& c, float* angle) override
    {
        return m_Inner->channelGet3DSpread(c, angle);
    }
    SoundKit::Result channelSetChannelGroup(const SoundKit::Channel& c, SoundKit::ChannelGroup* group) override
    {
        return m_Inner->channelSetChannelGroup(c, group);
    }

private:
    // Private, so code outside the class can neither put a CountingSystem on the stack nor delete
    // one through this type. The way out is release(), which also releases the inner kit; this
    // destructor alone would not.
    ~CountingSystem() override = default;
    // The real kit, owned through release() and set once in the constructor; the forwarding calls
    // use it without a null check, so it must not be null.
    SoundKit::System* m_Inner;
};

// The runner's kit, made when "mainData" brings the audio manager: the
// loopback output at 22050 Hz, or none at all when the variable
// VELTO_TEST_NO_SOUND_KIT is set (the manager then runs without a system).
SoundKit::Result CountingLoopbackCreate(SoundKit::System** system)
{
    // Only the presence of the variable is tested, not its value, so setting it to 0 also turns
    // the kit off. On this path *system is left unwritten and the caller has to go by the result.
    if (std::getenv("VELTO_TEST_NO_SOUND_KIT"))
        return SoundKit::kErrOutputDevice;
    SoundKit::System* real = nullptr;
    // A failed creation is handed back with the kit's own error code, and no wrapper is made.
    SoundKit::Result r = SoundKit::System_Create(&real);
    if (r != SoundKit::kOK)
        return r;
    // Output and format are set on the real kit before the wrapper is handed out, so they are in
    // place before the manager can call init() on it.
    real->setOutput(SoundKit::kOutputLoopback);
    // Stereo at kRunnerOutputRate is only the starting format; ReopenKit can replace the rate
    // later.
    real->setLoopbackFormat(kRunnerOutputRate, SoundKit::kSpeakerStereo);
    *system = new CountingSystem(real);
    // The caller now holds the wrapper, and a single release() on it frees both the wrapper and
    // the real kit.
    return SoundKit::kOK;
}

// Closes the kit and opens it again mixing at this rate; clips reload.
void ReopenKit(int32_t rate)
{
    // Without a manager, or with a manager that runs without a system, the call does nothing and
    // reports nothing. A test that needs the new rate has to make sure there is a kit.
    AudioManager* manager = GetAudioManagerOrNull();
    if (!manager || !manager->GetSystem())
        return;
    // The order matters: the system is closed, given its new format while closed, and only then
    // reloaded. The system is fetched again after the close, so CloseSystem must leave the manager
    // holding a usable object. Nothing here restores the old rate, so a test that asks for 44100
    // must call again with 22050 if later tests rely on the starting rate.
    manager->CloseSystem();
    manager->GetSystem()->setLoopbackFormat(rate, SoundKit::kSpeakerStereo);
    manager->ReloadAudioSystem();
}

// NaN stands for "no audio manager". It compares unequal to every number, itself included, so it
// cannot pass for a real volume such as 0.
float ListenerVolume()
{
    AudioManager* manager = GetAudioManagerOrNull();
    return manager ? manager->GetListenerVolume() : std::numeric_limits<float>::quiet_NaN();
}

// Reads the running total without changing it, so reading twice in a row gives the same number if
// no query came between.
int32_t SoftwareFormatCalls()
{
    return gSoftwareFormatCalls;
}

// The shared first step of the per-source calls below. The result can be null, and each of them
// tests it before use.
AudioSource* Source(MonoObject* managed)
{
    return ManagedObjectToNative<AudioSource>(managed);
}

// A handle without a native source reads as not playing, so 0 alone does not prove that the source
// exists.
mono_bool IsPlaying(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source && source->IsPlaying() ? 1 : 0;
}

// Tells whether the source's scheduling node is linked into a list, which is a different question
// from IsPlaying: the answer comes from the list link and not from a channel.
mono_bool IsScheduled(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source && source->m_ScheduledNode.IsInList() ? 1 : 0;
}

// The stored delay, unconverted. 0 is also the answer for a missing source, so use IsScheduled
// beside it to tell the cases apart.
uint64_t ScheduledDelay(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source ? source->m_ScheduledDelay : 0;
}

// NaN covers both a missing source and a source whose main channel is null, for instance one with
// nothing playing on it.
float MainChannelVolume(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    float volume = std::numeric_limits<float>::quiet_NaN();
    // The null test on the channel comes before the query, and the result code is not looked at:
    // if getVolume writes nothing, the NaN set above is what the test sees.
    if (source && !source->GetMainChannel().IsNull())
        source->GetMainChannel().getVolume(&volume);
    return volume;
}

// -1 means there is no source, while 0 means a source that holds no one-shots.
int32_t OneShotCount(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source ? static_cast<int32_t>(source->GetOneShots().size()) : -1;
}

// The index follows the order of the source's one-shot container, from 0 up to OneShotCount - 1.
// With three one-shots, index 2 reads the last one, while 3 and -1 both give NaN.
float OneShotVolume(MonoObject* managed, int32_t index)
{
    AudioSource* source = Source(managed);
    float volume = std::numeric_limits<float>::quiet_NaN();
    // Both bounds are checked before the iterator is advanced below, since stepping past the end
    // of the container would be undefined behaviour. The source is tested first because the size
    // is read through it.
    if (!source || index < 0 || index >= static_cast<int32_t>(source->GetOneShots().size()))
        return volume;
    (*std::next(source->GetOneShots().begin(), index))->channel.getVolume(&volume);
    // Still NaN if the channel's getVolume wrote nothing.
    return volume;
}

// Asks the kit's master channel group itself, whereas ListenerVolume reads the value the manager
// reports, so a test can compare the two.
float MasterVolume()
{
    AudioManager* manager = GetAudioManagerOrNull();
    float volume = std::numeric_limits<float>::quiet_NaN();
    // The manager can exist without a group, so both are tested; in either case the answer stays
    // NaN.
    if (manager && manager->GetMasterGroup())
        manager->GetMasterGroup()->getVolume(&volume);
    return volume;
}

// Reads the source's own setting, not the mode of a playing channel; a missing source answers 0,
// as if looping were off.
mono_bool GetLoop(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source && source->GetLoop() ? 1 : 0;
}

// Also 0 for a missing source, the same as for one with the setting off.
mono_bool GetPlayOnAwake(MonoObject* managed)
{
    AudioSource* source = Source(managed);
    return source && source->GetPlayOnAwake() ? 1 : 0;
}

// One row of the binding table: the full managed name and the address of its native function with
// the type erased.
struct AudioTestCall
{
    const char* name;
    const void* body;
};

// The prefix and the name are joined by the compiler, so managedName has to be a string literal:
// "IsPlaying" becomes "VeltoTesting.AudioTestCalls::IsPlaying". The cast drops the function's
// signature, so neither the compiler nor the table notices when the parameters or return type
// differ from the managed declaration; change both sides together.
#define VELTO_TEST_CALL(managedName, body)                                                                             \
    {                                                                                                                  \
        "VeltoTesting.AudioTestCalls::" managedName, reinterpret_cast<const void*>(&body)                              \
    }
// A new call needs a row here as well as its managed declaration, since the registration loop
// binds only what this table lists.
const AudioTestCall kAudioTestCalls[] = {
    VELTO_TEST_CALL("ReopenKit", ReopenKit),
    VELTO_TEST_CALL("ListenerVolume", ListenerVolume),
    VELTO_TEST_CALL("SoftwareFormatCalls", SoftwareFormatCalls),
    VELTO_TEST_CALL("IsPlaying", IsPlaying),
    VELTO_TEST_CALL("IsScheduled", IsScheduled),
    VELTO_TEST_CALL("ScheduledDelay", ScheduledDelay),
    VELTO_TEST_CALL("MainChannelVolume", MainChannelVolume),
    VELTO_TEST_CALL("OneShotCount", OneShotCount),
    VELTO_TEST_CALL("OneShotVolume", OneShotVolume),
    VELTO_TEST_CALL("MasterVolume", MasterVolume),
    VELTO_TEST_CALL("GetLoop", GetLoop),
    VELTO_TEST_CALL("GetPlayOnAwake", GetPlayOnAwake),
};
#undef VELTO_TEST_CALL
} // namespace

// Installs the kit factory first and binds the managed names second. Without the first step the
// manager would not go through CountingLoopbackCreate, and SoftwareFormatCalls would stay at 0.
void RegisterAudioTestCalls()
{
    // Before "mainData" loads, so the audio manager makes the runner's kit here.
    static const SoundKitEntryPoints entryPoints = [] {
        // The lambda runs once, on the first call; later calls reuse the same filled-in record.
        SoundKitEntryPoints entry;
        entry.systemCreate = &CountingLoopbackCreate;
        return entry;
    }();
    // Passes the address of a static, so the record stays valid after this function returns, when
    // the audio manager comes to create its system.
    SetSoundKitEntryPoints(&entryPoints);
    for (const AudioTestCall& call : kAudioTestCalls)
        mono_add_internal_call(call.name, call.body);
}
