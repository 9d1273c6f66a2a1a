/*
 * Declares a kit whose whole state is open to a test. RecordingSoundKit is the centre: it makes
 * the sounds, groups, units and reverbs, holds them in lists and owns them, while each of them
 * keeps a plain pointer back to reach its log and failure table. Channels are not objects but
 * slots in a list, reached through handles that carry a voice number and a generation. A test
 * normally makes the kit, asks for failures, runs the audio code with init before any playSound,
 * and then reads the log and the public fields. The kit must outlive everything it made.
 */
#pragma once
// A sound kit that plays nothing, for tests of the audio code above the kit.
// It records every call in order as one line of text (the operation's name,
// then its arguments: "setVolume 0.5"), keeps what was set so getters answer
// it back, and fails any operation on request, so the audio code's handling
// of kit failures can be seen. Channels are handles like the real kit's: once
// stopped, finished (Finish) or taken, every call on one answers
// kErrInvalidHandle.

#include "Runtime/Audio/SoundKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RecordingSoundKit;
class RecordingChannelGroup;

// Made by createSound and gone after a successful release. It holds no samples, only the facts its
// getters answer and the info whose callback ReadPCM uses.
class RecordingSound final : public SoundKit::Sound
{
public:
    RecordingSound(RecordingSoundKit* kit, std::string name, unsigned int mode, const SoundKit::CreateSoundInfo& info);
    SoundKit::Result getFormat(int* type, int* format, int* channels, int* bits) override;
    SoundKit::Result getDefaults(float* frequency, float* volume, float* pan, int* priority) override;
    SoundKit::Result getLength(unsigned int* length, unsigned int unit) override;
    SoundKit::Result setMode(unsigned int mode) override;
    SoundKit::Result getMode(unsigned int* mode) override;
    SoundKit::Result getUserData(void** data) override;
    SoundKit::Result release() override;

    // Not owned. Every method goes through it, so the sound cannot be used after the kit is
    // destroyed.
    RecordingSoundKit* kit;
    std::string name; // the path, or "<memory>" for a block
    // Copied to a channel when it starts; setMode changes it for later ones.
    unsigned int mode;
    // A full copy of what createSound was given, or the defaults if it was given null. Pointers
    // inside it still belong to the caller.
    SoundKit::CreateSoundInfo info;
    // What the getters answer; a test may change them.
    int type = SoundKit::kTypeWAV;
    // Answered as it stands. Nothing derives it from the bits or the channel count, so a test that
    // changes one should change the others to match.
    int format = SoundKit::kFormatPCM16;
    int channels = 1;
    int bits = 16;
    // Used in three places: getDefaults answers it, getLength converts with it, and each new
    // channel starts with it. Channels already playing keep theirs.
    float frequency = 44100.0f;
    // Always in milliseconds; getLength works out samples from it and the frequency.
    unsigned int lengthMs = 1000;

private:
    // Private, so a sound can be destroyed only by its own release or by the kit, which keeps the
    // kit's list in step with what exists.
    ~RecordingSound() override = default;
    friend class RecordingSoundKit;
};

// Holds a volume and a link to its parent. There is no list of children: release finds them by
// searching the kit's groups for this parent.
class RecordingChannelGroup final : public SoundKit::ChannelGroup
{
public:
    RecordingChannelGroup(RecordingSoundKit* kit, std::string name) : kit(kit), name(std::move(name)) {}
    SoundKit::Result setVolume(float volume) override;
    SoundKit::Result getVolume(float* volume) override;
    SoundKit::Result addGroup(SoundKit::ChannelGroup* group) override;
    SoundKit::Result addDSP(SoundKit::DSP* dsp) override;
    SoundKit::Result release() override;

    RecordingSoundKit* kit;
    std::string name;
    float volume = 1.0f;
    // Null for the master. A new group starts under the master, and addGroup moves it.
    RecordingChannelGroup* parent = nullptr;
    bool released = false;

private:
    ~RecordingChannelGroup() override = default;
    friend class RecordingSoundKit;
};

// A unit records its calls as "DSP::..." with its number (1, 2, ... in
// creation order) and keeps its group and bypass state.
class RecordingDSP final : public SoundKit::DSP
{
public:
    RecordingDSP(RecordingSoundKit* kit, int type, int number) : kit(kit), type(type), number(number) {}
    SoundKit::Result setBypass(bool bypass) override;
    SoundKit::Result getBypass(bool* bypass) override;
    SoundKit::Result setParameter(int index, float value) override;
    SoundKit::Result getParameter(int index, float* value) override;
    SoundKit::Result remove() override;
    SoundKit::Result release() override;

    RecordingSoundKit* kit;
    int type;
    // Identifies the unit in the log, as in "DSP::setBypass 2 1" for bypassing the second unit
    // made.
    int number;
    bool bypass = false;
    // Holds only the parameters that were set, by index; getParameter answers 0 for the rest.
    std::map<int, float> parameters;
    // Null until addDSP, and again after remove or the release of the group. Not owned.
    RecordingChannelGroup* group = nullptr;

private:
    ~RecordingDSP() override = default;
    friend class RecordingSoundKit;
};

// Setters and release are recorded under "Reverb::..." with the number, but the three getters
// leave no line and cannot be made to fail.
class RecordingReverb final : public SoundKit::Reverb
{
public:
    RecordingReverb(RecordingSoundKit* kit, int number) : kit(kit), number(number) {}
    SoundKit::Result setActive(bool active) override;
    SoundKit::Result getActive(bool* active) override;
    SoundKit::Result set3DAttributes(const SoundKit::Vector* position, float minDistance, float maxDistance) override;
    SoundKit::Result get3DAttributes(SoundKit::Vector* position, float* minDistance, float* maxDistance) override;
    SoundKit::Result setProperties(const SoundKit::ReverbProperties* properties) override;
    SoundKit::Result getProperties(SoundKit::ReverbProperties* properties) override;
    SoundKit::Result release() override;

    RecordingSoundKit* kit;
    int number;
    bool active = false;
    SoundKit::Vector position{0, 0, 0};
    // Stored as given, with no check that the minimum is below the maximum.
    float minDistance = 0.0f, maxDistance = 0.0f;
    SoundKit::ReverbProperties properties;

private:
    ~RecordingReverb() override = default;
    friend class RecordingSoundKit;
};

// Has both the interface that the audio code calls and the controls a test uses: Fail, Finish, the
// callback helpers and the fields. Nothing here takes a lock, so calls must come from one thread
// at a time.
class RecordingSoundKit final : public SoundKit::System
{
public:
    // One voice slot. The settings of an ended channel stay readable in the list until playSound
    // reuses the slot and resets all but the generation.
    struct ChannelState
    {
        // Goes up when a channel ends, not when one starts. A handle is good only while its own
        // number equals this one and the slot is alive.
        uint32_t generation = 1;
        bool alive = false;
        // Not owned. Read it only while alive is set, since ending a channel does not clear it.
        RecordingSound* sound = nullptr;
        bool paused = false;
        void* userData = nullptr;
        unsigned int mode = 0;
        // The frequency is 0 only in an unused slot; playSound fills it from the sound.
        float volume = 1.0f, frequency = 0.0f, pan = 0.0f;
        bool mute = false;
        int priority = 128;
        float minDistance = 1.0f, maxDistance = 10000.0f, dopplerLevel = 1.0f;
        float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
        SoundKit::Vector coneOrientation{0, 0, 1}, position{0, 0, 0}, velocity{0, 0, 0};
        float panLevel = 1.0f, spread = 0.0f;
        // The clock value from channelSetDelay, both halves joined. It is kept for the test to
        // read and does not hold the channel back.
        uint64_t delay = 0;
        unsigned int samplePosition = 0;
        // Null only before the first use; playSound sets the master, and releasing a group moves
        // its channels there.
        SoundKit::ChannelGroup* group = nullptr;
    };

    RecordingSoundKit();
    ~RecordingSoundKit() override;

    // The next `times` calls of the operation (its name as recorded) answer
    // `result` and change nothing; times < 0: every call from now on.
    void Fail(const std::string& operation, SoundKit::Result result, int times = -1);
    // The channel ends as if it had played out.
    void Finish(const SoundKit::Channel& channel);
    // Null for a stale or foreign handle. This is how a test reads settings that have no getter,
    // such as panLevel and delay.
    ChannelState* StateOf(const SoundKit::Channel& channel);
    // Calls into the engine's callbacks the way the kit's threads would.
    float AskRolloff(const SoundKit::Channel& channel, float distance);
    SoundKit::Result ReadPCM(SoundKit::Sound* sound, void* data, unsigned int bytes);
    SoundKit::Result ReportDeviceListChanged();
    // Lines recorded so far that start with the prefix.
    std::vector<std::string> CallsStartingWith(const std::string& prefix) const;

    // One line per recorded call, oldest first, failed calls included. Nothing here shortens it,
    // so a test that cares only about later calls can clear it first.
    std::vector<std::string> calls;
    int numDrivers = 1;
    int speakerMode = SoundKit::kSpeakerStereo;
    // Answered by both getDriverCaps and getSoftwareFormat; setLoopbackFormat leaves it alone.
    int outputRate = 44100;
    // Counted in frames and moved only by a successful renderLoopback, or by the test itself.
    uint64_t dspClock = 0;
    // Shows whether the last successful call was lockDSP or unlockDSP. A test can use it to see
    // that the two were paired.
    bool locked = false;
    int output = SoundKit::kOutputAutodetect;
    SoundKit::SystemCallback callback = nullptr;
    SoundKit::RolloffCallback rolloff = nullptr;
    SoundKit::Vector listener[4]{}; // position, velocity, forward, up
    float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
    // The index is the voice number in handles and log lines. Empty until init, which sets the
    // size.
    std::vector<ChannelState> channels;
    // Owns the sounds. Release takes one out before deleting it, so each pointer here is live.
    std::vector<RecordingSound*> sounds;
    // Owns the groups, the master included.
    std::vector<RecordingChannelGroup*> groups;
    RecordingChannelGroup* master = nullptr;
    std::vector<RecordingDSP*> dsps; // live units
    // Only goes up, so a released unit's number is not given out again and a number in the log
    // means one unit.
    int dspsMade = 0;
    std::vector<RecordingReverb*> reverbs; // live reverbs
    int reverbsMade = 0;

    // System
    SoundKit::Result getNumDrivers(int* count) override;
    SoundKit::Result getDriver(int* driver) override;
    SoundKit::Result getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode) override;
    SoundKit::Result setOutput(int output) override;
    SoundKit::Result setDriver(int driver) override;
    SoundKit::Result setSpeakerMode(int speakerMode) override;
    SoundKit::Result setDSPBufferSize(unsigned int length, int numBuffers) override;
    SoundKit::Result init(int maxChannels, unsigned int flags, void* platformData) override;
    SoundKit::Result setStreamBufferSize(unsigned int size, unsigned int unit) override;
    SoundKit::Result setCallback(SoundKit::SystemCallback callback) override;
    SoundKit::Result set3DRolloffCallback(SoundKit::RolloffCallback callback) override;
    SoundKit::Result getMasterChannelGroup(SoundKit::ChannelGroup** group) override;
    SoundKit::Result createChannelGroup(const char* name, SoundKit::ChannelGroup** group) override;
    SoundKit::Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    SoundKit::Result set3DListenerAttributes(int listener, const SoundKit::Vector* position,
                                             const SoundKit::Vector* velocity, const SoundKit::Vector* forward,
                                             const SoundKit::Vector* up) override;
    SoundKit::Result createSound(const char* nameOrData, unsigned int mode, const SoundKit::CreateSoundInfo* info,
                                 SoundKit::Sound** sound) override;
    SoundKit::Result playSound(int channelIndex, SoundKit::Sound* sound, bool paused,
                               SoundKit::Channel* channel) override;
    SoundKit::Result lockDSP() override;
    SoundKit::Result getDSPClock(unsigned int* high, unsigned int* low) override;
    SoundKit::Result unlockDSP() override;
    SoundKit::Result getSoftwareFormat(int* sampleRate) override;
    SoundKit::Result update() override;
    SoundKit::Result createDSPByType(int type, SoundKit::DSP** dsp) override;
    SoundKit::Result createReverb(SoundKit::Reverb** reverb) override;
    SoundKit::Result close() override;
    SoundKit::Result release() override;
    SoundKit::Result setLoopbackFormat(int sampleRate, int speakerMode) override;
    SoundKit::Result renderLoopback(float* buffer, unsigned int frames) override;
    SoundKit::Result simulateDeviceLoss() override;

    // Channels
    SoundKit::Result channelSetPaused(const SoundKit::Channel& c, bool paused) override;
    SoundKit::Result channelGetPaused(const SoundKit::Channel& c, bool* paused) override;
    SoundKit::Result channelIsPlaying(const SoundKit::Channel& c, bool* playing) override;
    SoundKit::Result channelStop(const SoundKit::Channel& c) override;
    SoundKit::Result channelSetDelay(const SoundKit::Channel& c, int type, unsigned int high,
                                     unsigned int low) override;
    SoundKit::Result channelSetPosition(const SoundKit::Channel& c, unsigned int position, unsigned int unit) override;
    SoundKit::Result channelGetPosition(const SoundKit::Channel& c, unsigned int* position, unsigned int unit) override;
    SoundKit::Result channelSetUserData(const SoundKit::Channel& c, void* data) override;
    SoundKit::Result channelGetUserData(const SoundKit::Channel& c, void** data) override;
    SoundKit::Result channelSetMode(const SoundKit::Channel& c, unsigned int mode) override;
    SoundKit::Result channelSetVolume(const SoundKit::Channel& c, float volume) override;
    SoundKit::Result channelGetVolume(const SoundKit::Channel& c, float* volume) override;
    SoundKit::Result channelSetFrequency(const SoundKit::Channel& c, float frequency) override;
    SoundKit::Result channelGetFrequency(const SoundKit::Channel& c, float* frequency) override;
    SoundKit::Result channelSetPan(const SoundKit::Channel& c, float pan) override;
    SoundKit::Result channelGetPan(const SoundKit::Channel& c, float* pan) override;
    SoundKit::Result channelSetMute(const SoundKit::Channel& c, bool mute) override;
    SoundKit::Result channelGetMute(const SoundKit::Channel& c, bool* mute) override;
    SoundKit::Result channelSetPriority(const SoundKit::Channel& c, int priority) override;
    SoundKit::Result channelGetPriority(const SoundKit::Channel& c, int* priority) override;
    SoundKit::Result channelSet3DMinMaxDistance(const SoundKit::Channel& c, float minDistance,
                                                float maxDistance) override;
    SoundKit::Result channelGet3DMinMaxDistance(const SoundKit::Channel& c, float* minDistance,
                                                float* maxDistance) override;
    SoundKit::Result channelSet3DDopplerLevel(const SoundKit::Channel& c, float level) override;
    SoundKit::Result channelGet3DDopplerLevel(const SoundKit::Channel& c, float* level) override;
    SoundKit::Result channelSet3DConeSettings(const SoundKit::Channel& c, float insideAngle, float outsideAngle,
                                              float outsideVolume) override;
    SoundKit::Result channelGet3DConeSettings(const SoundKit::Channel& c, float* insideAngle, float* outsideAngle,
                                              float* outsideVolume) override;
    SoundKit::Result channelSet3DConeOrientation(const SoundKit::Channel& c,
                                                 const SoundKit::Vector* orientation) override;
    SoundKit::Result channelSet3DAttributes(const SoundKit::Channel& c, const SoundKit::Vector* position,
                                            const SoundKit::Vector* velocity) override;
    SoundKit::Result channelSet3DPanLevel(const SoundKit::Channel& c, float level) override;
    SoundKit::Result channelSet3DSpread(const SoundKit::Channel& c, float angle) override;
    SoundKit::Result channelGet3DSpread(const SoundKit::Channel& c, float* angle) override;
    SoundKit::Result channelSetChannelGroup(const SoundKit::Channel& c, SoundKit::ChannelGroup* group) override;

    // Records the call and answers the failure asked for it, or kOK.
    SoundKit::Result Record(const std::string& operation, const std::string& arguments = std::string());

private:
    // As Record, then kErrInvalidHandle for a stale channel.
    SoundKit::Result RecordChannel(const SoundKit::Channel& c, const std::string& operation,
                                   const std::string& arguments, ChannelState** state);
    // A channel's setter or getter of one property, recorded as RecordChannel.
    template <typename T>
    SoundKit::Result SetChannel(const SoundKit::Channel& c, const char* operation, const std::string& arguments,
                                T ChannelState::*field, T value);
    // The type T is deduced from both the out pointer and the member, so they must agree exactly;
    // a mismatch does not compile. Both templates are defined in the .cpp and can be used only
    // there.
    template <typename T>
    SoundKit::Result GetChannel(const SoundKit::Channel& c, const char* operation, const std::string& arguments, T* out,
                                T ChannelState::*field);
    // A request made with Fail, kept until its count runs out or another request replaces it.
    struct Failure
    {
        SoundKit::Result result;
        // Calls still to fail. A negative number stays as it is and so never runs out.
        int times;
    };
    // Keyed by the operation's name without arguments, so a request hits that operation on every
    // object and channel, not on a chosen one.
    std::map<std::string, Failure> m_Failures;
};
