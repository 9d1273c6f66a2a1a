/*
 * Plays sounds through OpenAL Soft. createSound decodes a sample whole or keeps its source for
 * later; playSound binds a sound to a voice, whose decoder is read in blocks that are queued on
 * the voice's OpenAL source. Gain, panning and doppler are worked out here from groups, listener
 * and rolloff callback, then sent to the source when they change. One kit mutex guards this state,
 * shared by the callers and, with a real device, a streaming thread. init must come before sounds
 * and channels; a channel handle goes stale once its voice ends.
 */
#include "Runtime/Audio/SoundKit.h"

#include "Runtime/Audio/SoundKitDecoders.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Clock.h"
#include "Runtime/Utilities/LogAssert.h"

#include <fcntl.h>
#include <unistd.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundKit
{

namespace
{

// Written by DeviceFailure and read by GetErrorText. Being per thread, the detail is seen only by
// the thread whose call failed; another thread gets the general text.
thread_local std::string t_DeviceErrorText;

// Guards g_CapturePath. Each KitSystem copies the path when it is constructed, so a later
// SetNoSoundCaptureFile affects only systems made after it.
std::mutex g_CaptureMutex;
std::string g_CapturePath;

// Returns a copy made under the lock, so the caller's string does not change when the path is set
// again.
std::string CapturePath()
{
    // Held until the return value has been copied out.
    std::lock_guard<std::mutex> lock(g_CaptureMutex);
    return g_CapturePath;
}

// Opening the default device where there is none makes ALSA and OpenAL Soft
// print a dozen lines of their own on the standard error. The probe runs with
// that stream pointed at /dev/null (the engine's console is the standard
// output); the kit says once what came of it.
ALCdevice* OpenDefaultDeviceQuietly()
{
    // Empties what is already buffered while the stream still points at its real target; otherwise
    // that text would be lost in /dev/null.
    std::fflush(stderr);
    // The duplicate is what the stream is restored from. Close-on-exec keeps it out of any child
    // process started meanwhile.
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // True only when the old stream was saved, /dev/null was opened and the switch worked. In any
    // other case the device is still opened, just with its messages showing.
    const bool redirected = saved >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0;
    if (null >= 0)
        close(null);
    ALCdevice* device = alcOpenDevice(nullptr);
    if (redirected)
    {
        // Flushed while the stream still points at /dev/null, so that buffered library messages do
        // not surface after the restore.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
    }
    if (saved >= 0)
        close(saved);
    // Null when no device could be opened; the stream has been restored either way.
    return device;
}

// The priority a new voice starts with, and therefore also the threshold playSound uses when it
// must take a voice from another sound.
constexpr int kDefaultPriority = 128;
// In the same length units per second as the positions and velocities handed to the kit.
constexpr float kSpeedOfSound = 340.0f;
// Each projected speed is clamped to this share of the speed of sound, so a
// one-frame velocity spike still gives a finite, positive pitch.
constexpr float kMaxProjectedSpeed = 0.9f * kSpeedOfSound;
// 256 MiB of float samples. At 44100 Hz in stereo a frame takes 8 bytes, so about 760 seconds fit;
// createSound refuses more with kErrTooLarge.
constexpr size_t kMaxDecodedBytes = size_t(256) << 20;
// The size of one queued block: about 93 ms at 44100 Hz. It is also the chunk createSound decodes
// by, and the spare margin FeedVoice adds to its target.
constexpr int64_t kBlockFrames = 4096;
// Loopback and no-sound renders go in slices of this size, each after the
// feeder has topped every queue up for it.
constexpr unsigned kRenderSlice = 1024;
// How far ahead the streaming thread keeps a device's queues.
constexpr double kDeviceReadAheadSeconds = 0.1;

bool Finite(float v)
{
    return std::isfinite(v);
}

// Null passes, because the setters that call this take a null vector to mean "leave as it is".
bool Finite(const Vector* v)
{
    return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Gives the listener's right axis from up and forward: (0,1,0) x (0,0,1) = (1,0,0).
Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const Vector& a)
{
    return std::sqrt(Dot(a, a));
}

// Scales to length 1, or returns the fallback for a vector too short to have a direction. The
// negated comparison sends a NaN length to the fallback as well.
Vector Normalized(const Vector& a, const Vector& fallback)
{
    float len = Length(a);
    if (!(len > 1e-6f))
        return fallback;
    return {a.x / len, a.y / len, a.z / len};
}

// Exact comparison on purpose: a NaN component equals nothing, so an unset cached vector always
// differs and gets sent.
bool SameVector(const Vector& a, const Vector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Sends a source property only when it differs from the last value sent. An unset cache holds NaN,
// which fails the equality, so the first value always goes out.
void SendFloat(ALuint source, ALenum param, float value, float& sent)
{
    if (!(sent == value))
    {
        alSourcef(source, param, value);
        sent = value;
    }
}

// The vector form of SendFloat: all three components are sent again when one of them differs.
void SendVector(ALuint source, ALenum param, const Vector& value, Vector& sent)
{
    if (!SameVector(sent, value))
    {
        alSource3f(source, param, value.x, value.y, value.z);
        sent = value;
    }
}

// The float buffer format for a channel count. Counts without one, such as 3 or 5, give AL_NONE,
// which createSound turns into kErrFormat before such a sound can reach a voice.
ALenum FloatFormatFor(int channels)
{
    switch (channels)
    {
    case 1: return AL_FORMAT_MONO_FLOAT32;
    case 2: return AL_FORMAT_STEREO_FLOAT32;
    case 4: return AL_FORMAT_QUAD32;
    case 6: return AL_FORMAT_51CHN32;
    case 7: return AL_FORMAT_61CHN32;
    case 8: return AL_FORMAT_71CHN32;
    default: return AL_NONE;
    }
}

// The render layout asked of a loopback device. A speaker mode not listed here, stereo included,
// renders as stereo.
ALCint LoopbackChannelsFor(int speakerMode)
{
    switch (speakerMode)
    {
    case kSpeakerMono: return ALC_MONO_SOFT;
    case kSpeakerQuad: return ALC_QUAD_SOFT;
    case kSpeaker5Point1: return ALC_5POINT1_SOFT;
    case kSpeaker7Point1: return ALC_7POINT1_SOFT;
    default: return ALC_STEREO_SOFT;
    }
}

// The reverse mapping, used to know how many floats one rendered frame takes. It must agree with
// LoopbackChannelsFor, or RenderSlices would step through the caller's buffer by the wrong amount.
int ChannelCountFor(ALCint channels)
{
    switch (channels)
    {
    case ALC_MONO_SOFT: return 1;
    case ALC_QUAD_SOFT: return 4;
    case ALC_5POINT1_SOFT: return 6;
    case ALC_7POINT1_SOFT: return 8;
    default: return 2;
    }
}

// Builds the detailed text for GetErrorText and returns the code, so callers can return its result
// directly. It asks the device for its last error, so it must run before that device is closed; a
// null device is allowed when none was opened.
Result DeviceFailure(ALCdevice* device, const char* what)
{
    const char* al = alcGetString(device, alcGetError(device));
    t_DeviceErrorText = std::string("Output device failure: ") + what + " (" + (al ? al : "no error text") + ").";
    return kErrOutputDevice;
}

class KitSystem;
class KitChannelGroup;

// A filter or effect unit on a channel group. Filters own no OpenAL objects: ApplyFilters
// multiplies them into one direct filter per voice. The other types own an effect and a slot that
// the voices of the group, and of the groups below it, send to.
class KitDSP final : public DSP
{
public:
    KitDSP(KitSystem* system, int type) : m_System(system), m_Type(type) {}
    ~KitDSP() override = default;

    Result setBypass(bool bypass) override;
    Result getBypass(bool* bypass) override;
    Result setParameter(int index, float value) override;
    Result getParameter(int index, float* value) override;
    Result remove() override;
    Result release() override;

    // Tells the two kinds apart; it decides which parameters are accepted and whether OpenAL
    // objects are made.
    bool IsFilter() const { return m_Type == kDSPTypeLowPass || m_Type == kDSPTypeHighPass; }

    KitSystem* m_System;
    int m_Type;
    bool m_Bypass = false;
    // Filters only: the gain over the whole spectrum.
    float m_Gain = 1.0f;
    // Filters only: the gain of the band being cut, which is the high end for a low-pass and the
    // low end for a high-pass.
    float m_BandGain = 1.0f;
    // Effects only: the level of the effect's slot. Kept apart from the bypass flag, so ending a
    // bypass brings the old level back.
    float m_WetGain = 1.0f;
    // Null while the unit is on no group; no voice uses it then. The pointer is not ownership:
    // releasing the group only clears it.
    KitChannelGroup* m_Group = nullptr;
    // Effects: the OpenAL effect and the slot voices send to, made while an
    // output is open.
    ALuint m_Effect = 0;
    // Zero for filters, while no output is open, without EFX support, or when making it failed.
    // Code tests this rather than m_Effect to see whether the objects exist.
    ALuint m_Slot = 0;
};

// A reverb: an EAX reverb effect in an auxiliary slot that every voice sends
// to while the reverb is active.
class KitReverb final : public Reverb
{
public:
    explicit KitReverb(KitSystem* system) : m_System(system) {}
    ~KitReverb() override = default;

    Result setActive(bool active) override;
    Result getActive(bool* active) override;
    Result set3DAttributes(const Vector* position, float minDistance, float maxDistance) override;
    Result get3DAttributes(Vector* position, float* minDistance, float* maxDistance) override;
    Result setProperties(const ReverbProperties* properties) override;
    Result getProperties(ReverbProperties* properties) override;
    Result release() override;

    KitSystem* m_System;
    // An inactive reverb keeps its slot, but gets gain 0 and no voice sends.
    bool m_Active = false;
    Vector m_Position{0, 0, 0};
    // Full level up to this distance from m_Position, fading in a straight line to nothing at
    // m_MaxDistance.
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 100.0f;
    // Kept exactly as given. Limits are applied only on the way to OpenAL, so getProperties
    // returns what was set.
    ReverbProperties m_Properties;
    ALuint m_Effect = 0;
    ALuint m_Slot = 0;
};

// One of four kinds, which playSound tells apart to pick a decoder: a live stream
// (m_ReadCallback), a user file (m_UserFile), a fully decoded sample (m_Samples) or encoded data
// decoded anew by each voice (m_Source and m_Request).
class KitSound final : public Sound
{
public:
    explicit KitSound(KitSystem* system) : m_System(system) {}
    ~KitSound() override = default;

    Result getFormat(int* type, int* format, int* channels, int* bits) override;
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority) override;
    Result getLength(unsigned int* length, unsigned int unit) override;
    Result setMode(unsigned int mode) override;
    Result getMode(unsigned int* mode) override;
    Result getUserData(void** data) override;
    Result release() override;

    KitSystem* m_System;
    // Copied into a voice when it starts; changing loop or 2D/3D here later does not touch voices
    // already playing.
    unsigned int m_Mode = 0;
    int m_Type = kTypeUnknown;
    int m_Format = kFormatPCM16;
    int m_Channels = 0;
    int m_Bits = 16;
    // Zero while a user file's format is still unknown; BasePitch and the time conversions allow
    // for that.
    int m_Rate = 0;
    // Zero means unknown: live streams, user files not opened yet, and data that declares no
    // length.
    int64_t m_LengthFrames = 0;
    void* m_UserData = nullptr;
    // A decoded sample, or the encoded bytes each playing voice decodes.
    std::vector<float> m_Samples;
    // Set once m_Samples holds the whole sound. Only such sounds can use the shared buffer.
    bool m_Decoded = false;
    // The decoded sample as one OpenAL buffer, made at its first play: voices
    // queue it whole instead of copying blocks.
    ALuint m_SharedBuffer = 0;
    // Shared by all voices of a sound that is decoded while playing; each voice opens its own
    // decoder on it.
    ByteSource m_Source;
    DecodeRequest m_Request;
    // Live streams.
    PCMReadCallback m_ReadCallback = nullptr;
    // In bytes, for live streams: a whole number of frames and at least one.
    unsigned int m_DecodeBufferSize = 0;
    // User files: each voice opens the file for itself. The format is not
    // known yet while the file could not be opened when the sound was made;
    // the first voice that opens it fills it in (under the kit mutex).
    UserFileSource m_UserFile;
    // Cleared by PrepareVoice once a voice has opened the file and filled in the format fields.
    bool m_FormatPending = false;
    bool IsUserFile() const { return m_UserFile.open != nullptr; }
};

// A node in the tree of groups. Links run only from child to parent, up to the master, so a change
// in a group is applied by recalculating the voices in use rather than by walking down the tree.
class KitChannelGroup final : public ChannelGroup
{
public:
    explicit KitChannelGroup(KitSystem* system) : m_System(system) {}
    ~KitChannelGroup() override = default;

    Result setVolume(float volume) override;
    Result getVolume(float* volume) override;
    Result addGroup(ChannelGroup* group) override;
    Result addDSP(DSP* dsp) override;
    Result release() override;

    // The product of the volumes from this group up to the master: a group at 0.5 inside one at
    // 0.8 under a master at 1 gives 0.4.
    float EffectiveVolume() const
    {
        float v = m_Volume;
        for (const KitChannelGroup* g = m_Parent; g; g = g->m_Parent)
            v *= g->m_Volume;
        return v;
    }

    KitSystem* m_System;
    // Null for the master alone. Other groups start under the master, and addGroup refuses cycles,
    // so following the links always ends.
    KitChannelGroup* m_Parent = nullptr;
    float m_Volume = 1.0f;
    std::string m_Name;
};

// The kit's record of one buffer queued on a source. It lets channelGetPosition turn the source's
// offset back into a frame of the sound.
struct Block
{
    ALuint buffer = 0;
    // Total length of the buffer, leading silence included.
    int64_t frames = 0;
    // Frames of start delay at the head of the block, ahead of its first data frame.
    int64_t silence = 0;
    int64_t dataStart = 0; // the sound's frame index of the block's first data frame
    bool shared = false; // the sound's whole-sample buffer, not the voice's own
};

// What was last handed to an OpenAL source: 1.19 pushes every property
// change to the mixer, so unchanged values are not sent again.
struct SourceCache
{
    // NaN compares unequal to everything, itself included, so each property is sent the first
    // time.
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
    float gain = kUnset, pitch = kUnset, inner = kUnset, outer = kUnset, outerGain = kUnset;
    Vector position{kUnset, kUnset, kUnset};
    Vector direction{kUnset, kUnset, kUnset};
};

// One playback slot. Its OpenAL source and its index last as long as the output; the rest is reset
// for each play. Channel handles name it by index and generation.
struct Voice
{
    ALuint source = 0;
    // Raised by EndVoice. A handle carries the generation it was made with, so one from an earlier
    // play no longer resolves after the slot is reused.
    uint32_t generation = 1;
    bool inUse = false;
    KitSound* sound = nullptr;
    std::unique_ptr<Decoder> decoder;
    // Mirrors the source's OpenAL queue, oldest first. The two must be pushed and popped together,
    // since buffers are sorted into shared and own by the front entry.
    std::deque<Block> queued;
    // The voice's own buffers that are not queued at present, kept for reuse. Shared buffers must
    // not get in here, because they belong to the sound.
    std::vector<ALuint> freeBuffers;
    std::vector<float> scratch;
    // Runs ahead of what is heard by the length of the queue; channelGetPosition gives the audible
    // place.
    int64_t cursor = 0; // next data frame the feeder reads
    int64_t silenceLeft = 0; // frames of silence still to queue ahead of the data
    // The decoder has no more to give. The voice still plays out its queue, and ReapEnded frees it
    // when the source stops.
    bool dataEnded = false;
    bool started = false; // asked to play at least once
    bool begun = false; // its first start (and its delay) has been taken
    bool paused = false;
    bool held = false; // a start waiting for unlockDSP
    // Whether the source was last told to play. It stays true after the source runs dry, which is
    // how ReapEnded recognises voices that stopped by themselves.
    bool alPlaying = false;
    bool hasDelay = false;
    // An absolute time on the kit's Clock, in output frames, not a length of time.
    uint64_t delayClock = 0;
    // Rises with every play; among equal priorities the lowest value, the oldest voice, is taken
    // first.
    uint64_t startOrder = 0;
    unsigned int mode = 0;
    float volume = 1.0f;
    // The playback rate in Hz. Divided by the sound's rate it gives the base pitch; at zero or
    // below, the voice is held.
    float frequency = 0.0f;
    float pan = 0.0f;
    bool mute = false;
    int priority = kDefaultPriority;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float dopplerLevel = 1.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    Vector coneOrientation{0, 0, 1};
    Vector position{0, 0, 0}, velocity{0, 0, 0};
    // Blends the direction: 0 uses the 2D pan alone, 1 the true direction from the listener.
    float panLevel = 1.0f;
    float spread = 0.0f;
    // The last gain the rolloff callback returned for this voice; 1 until it has been called.
    float rolloffGain = 1.0f;
    KitChannelGroup* group = nullptr;
    void* userData = nullptr;
    SourceCache sent;
    // The direct-path filter the units of its groups combine into.
    ALuint filter = 0;
    // How many auxiliary sends ApplyFilters filled last time, so that it can clear the ones no
    // longer needed.
    ALint sendsUsed = 0;
    // Its decoder's file is open and its format known (user files open late).
    bool prepared = false;

    bool Is3D() const { return (mode & kMode3D) != 0; }
    // An explicit loop-off wins when both loop bits are set.
    bool Loops() const { return (mode & kModeLoopNormal) != 0 && (mode & kModeLoopOff) == 0; }
};

// The single listener. The raw vectors are kept as given; ApplySpatial works with the unit axes
// derived from them.
struct Listener
{
    Vector position{0, 0, 0};
    Vector velocity{0, 0, 0};
    Vector forward{0, 0, 1};
    Vector up{0, 1, 0};
    // The listener's unit axes, kept with its attributes.
    Vector basisForward{0, 0, 1};
    Vector basisUp{0, 1, 0};
    Vector basisRight{1, 0, 0};
};

// The one implementation behind System. Public calls take the kit mutex, while the private helpers
// expect the caller to hold it already; Shutdown and the two feeder thread helpers take care of
// locking themselves.
class KitSystem final : public System
{
public:
    KitSystem() = default;
    // Does nothing further if close has already shut the system down.
    ~KitSystem() override { Shutdown(); }

    // System
    Result getNumDrivers(int* count) override;
    Result getDriver(int* driver) override;
    Result getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode) override;
    Result setOutput(int output) override;
    Result setDriver(int driver) override;
    Result setSpeakerMode(int speakerMode) override;
    Result setDSPBufferSize(unsigned int length, int numBuffers) override;
    Result init(int maxChannels, unsigned int flags, void* platformData) override;
    Result setStreamBufferSize(unsigned int size, unsigned int unit) override;
    Result setCallback(SystemCallback callback) override;
    Result set3DRolloffCallback(RolloffCallback callback) override;
    Result getMasterChannelGroup(ChannelGroup** group) override;
    Result createChannelGroup(const char* name, ChannelGroup** group) override;
    Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity, const Vector* forward,
                                   const Vector* up) override;
    Result createSound(const char* nameOrData, unsigned int mode, const CreateSoundInfo* info, Sound** sound) override;
    Result playSound(int channelIndex, Sound* sound, bool paused, Channel* channel) override;
    Result lockDSP() override;
    Result getDSPClock(unsigned int* high, unsigned int* low) override;
    Result unlockDSP() override;
    Result getSoftwareFormat(int* sampleRate) override;
    Result update() override;
    Result createDSPByType(int type, DSP** dsp) override;
    Result createReverb(Reverb** reverb) override;
    Result ReleaseReverb(KitReverb* reverb);
    void MakeReverbObjects(KitReverb& reverb);
    void ApplyReverbProperties(KitReverb& reverb);
    void UpdateReverbGains();
    Result close() override;
    Result release() override;
    Result setLoopbackFormat(int sampleRate, int speakerMode) override;
    Result renderLoopback(float* buffer, unsigned int frames) override;
    Result simulateDeviceLoss() override;

    // Channels
    Result channelSetPaused(const Channel& c, bool paused) override;
    Result channelGetPaused(const Channel& c, bool* paused) override;
    Result channelIsPlaying(const Channel& c, bool* playing) override;
    Result channelStop(const Channel& c) override;
    Result channelSetDelay(const Channel& c, int type, unsigned int high, unsigned int low) override;
    Result channelSetPosition(const Channel& c, unsigned int position, unsigned int unit) override;
    Result channelGetPosition(const Channel& c, unsigned int* position, unsigned int unit) override;
    Result channelSetUserData(const Channel& c, void* data) override;
    Result channelGetUserData(const Channel& c, void** data) override;
    Result channelSetMode(const Channel& c, unsigned int mode) override;
    Result channelSetVolume(const Channel& c, float volume) override;
    Result channelGetVolume(const Channel& c, float* volume) override;
    Result channelSetFrequency(const Channel& c, float frequency) override;
    Result channelGetFrequency(const Channel& c, float* frequency) override;
    Result channelSetPan(const Channel& c, float pan) override;
    Result channelGetPan(const Channel& c, float* pan) override;
    Result channelSetMute(const Channel& c, bool mute) override;
    Result channelGetMute(const Channel& c, bool* mute) override;
    Result channelSetPriority(const Channel& c, int priority) override;
    Result channelGetPriority(const Channel& c, int* priority) override;
    Result channelSet3DMinMaxDistance(const Channel& c, float minDistance, float maxDistance) override;
    Result channelGet3DMinMaxDistance(const Channel& c, float* minDistance, float* maxDistance) override;
    Result channelSet3DDopplerLevel(const Channel& c, float level) override;
    Result channelGet3DDopplerLevel(const Channel& c, float* level) override;
    Result channelSet3DConeSettings(const Channel& c, float insideAngle, float outsideAngle,
                                    float outsideVolume) override;
    Result channelGet3DConeSettings(const Channel& c, float* insideAngle, float* outsideAngle,
                                    float* outsideVolume) override;
    Result channelSet3DConeOrientation(const Channel& c, const Vector* orientation) override;
    Result channelSet3DAttributes(const Channel& c, const Vector* position, const Vector* velocity) override;
    Result channelSet3DPanLevel(const Channel& c, float level) override;
    Result channelSet3DSpread(const Channel& c, float angle) override;
    Result channelGet3DSpread(const Channel& c, float* angle) override;
    Result channelSetChannelGroup(const Channel& c, ChannelGroup* group) override;

    // Shared with sounds and groups.
    Result ReleaseSound(KitSound* sound);
    Result ReleaseGroup(KitChannelGroup* group);
    Result ReleaseDSP(KitDSP* dsp);
    bool HasGroup(KitChannelGroup* group) const
    {
        return std::find(m_Groups.begin(), m_Groups.end(), group) != m_Groups.end();
    }
    void ReapplyAllGains();
    void ReapplyAllFilters();
    void ApplyEffectSettings(KitDSP& dsp);

    // The kit mutex. It must allow the same thread to lock it again: MoveToNewDevice calls
    // channelGetPosition with it held, and rolloff callbacks run with it held while they use the
    // channel they are given.
    Mutex m_Mutex;

private:
    Voice* Resolve(const Channel& c);
    // Makes a handle valid for the present generation. The cast is needed because handles hold a
    // mutable system pointer.
    Channel HandleOf(uint32_t index) const
    {
        return Channel(const_cast<KitSystem*>(this), index, m_Voices[index].generation);
    }
    void EndVoice(Voice& v);
    void FlushQueue(Voice& v);
    void FeedVoice(Voice& v, int64_t outputFramesAhead);
    // Opens a user file's decoder when it can; false while it cannot yet.
    bool PrepareVoice(Voice& v);
    bool FillBlock(Voice& v, Block& block);
    ALuint SharedBufferOf(KitSound& sound);
    void DeleteSharedBuffer(KitSound& sound);
    void FeedAll(int64_t outputFramesAhead);
    void ReapEnded(bool restartStarved);
    // The single condition for a voice to sound: started, not paused, not waiting for unlockDSP,
    // and with a positive frequency.
    bool ShouldPlay(const Voice& v) const { return v.started && !v.paused && !v.held && v.frequency > 0.0f; }
    void ApplyPlayState(Voice& v);
    void BeginFirstStart(Voice& v, uint64_t clock);
    void ApplyGain(Voice& v);
    void ApplySpatial(Voice& v);
    void ApplyFilters(Voice& v);
    void MakeEffectObjects(KitDSP& dsp);
    void OpenCapture();
    void CloseCapture();
    void UpdateRolloff(uint32_t index);
    float BasePitch(const Voice& v) const;
    uint64_t Clock();
    void RenderSlices(float* buffer, unsigned int frames);
    void StartFeederThread();
    void StopFeederThread();
    void FeederLoop();
    void Shutdown();
    Result OpenOutput();
    void CloseOutput();
    Result MoveToNewDevice();
    // A null group stands for the master.
    KitChannelGroup* GroupOf(ChannelGroup* g) { return g ? static_cast<KitChannelGroup*>(g) : m_Master; }

    // Not fixed for good after init: MoveToNewDevice changes it to no sound when no device can be
    // opened any more.
    int m_Output = kOutputAutodetect;
    int m_SpeakerMode = kSpeakerStereo;
    int m_LoopbackRate = 44100;
    int m_LoopbackSpeakerMode = kSpeakerStereo;
    // Zero leaves the device at its own update rate.
    unsigned int m_DSPBufferLength = 0;
    // The read-ahead for streams, counted as 16-bit data: for stereo, 64000 bytes are 16000
    // frames.
    unsigned int m_StreamBufferBytes = 64000;
    bool m_Initialized = false;
    // Keeps getNumDrivers from trying again, and from printing its message again, after a failed
    // probe.
    bool m_DriverProbed = false;
    // May be open before init: getNumDrivers keeps the device it probed, and OpenOutput uses it.
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    int m_OutputRate = 44100;
    int m_OutputChannels = 2;
    // The highest gain a source may get; at least 1.
    float m_GainLimit = 1.0f;
    // Sized by init and not resized while the system is up, so indices in handles and references
    // held across calls stay valid.
    std::vector<Voice> m_Voices;
    uint64_t m_StartCounter = 0;
    std::vector<KitSound*> m_Sounds;
    // The master comes first. The list is also the test for whether a group pointer is still
    // alive.
    std::vector<KitChannelGroup*> m_Groups;
    // In the order they were added to their groups.
    std::vector<KitDSP*> m_DSPs;
    std::vector<KitReverb*> m_Reverbs;
    // Zero when EFX is missing; filters, effects and reverbs are then left out.
    ALCint m_MaxSends = 0;
    KitChannelGroup* m_Master = nullptr;
    // The no-sound output's capture file (SetNoSoundCaptureFile), open while
    // the system is up.
    std::string m_CapturePath = CapturePath();
    SNDFILE* m_Capture = nullptr;
    SystemCallback m_Callback = nullptr;
    RolloffCallback m_Rolloff = nullptr;
    float m_DopplerScale = 1.0f;
    float m_DistanceFactor = 1.0f;
    float m_RolloffScale = 1.0f;
    Listener m_Listener;
    // True between lockDSP and unlockDSP. Starts requested meanwhile are held, and mixer updates
    // stay deferred.
    bool m_Locked = false;
    // Frames rendered by loopback and no-sound outputs.
    uint64_t m_FramesRendered = 0;
    // Engine time at which the no-sound output began; update renders up to the time elapsed since
    // then.
    double m_ClockOrigin = 0.0;
    // Where the no-sound output renders to, and where the capture file is written from.
    std::vector<float> m_DiscardBuffer;
    bool m_SimulatedLoss = false;
    // Set when the callback has been told of a loss and cleared by MoveToNewDevice, so that one
    // loss is reported once.
    bool m_LossReported = false;
    // The streaming thread of a device output.
    std::thread m_Feeder;
    // Only for waking the streaming thread. Kept apart from the kit mutex, so the thread can sleep
    // without blocking callers.
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    std::atomic<bool> m_StopFeeder{false};
};

// ---------------------------------------------------------------------------
// Sounds and groups

Result KitSound::getFormat(int* type, int* format, int* channels, int* bits)
{
    // Locked because the streaming thread may be filling in a user file's format in PrepareVoice
    // at this moment.
    MutexLocker lock(m_System->m_Mutex);
    if (type)
        *type = m_Type;
    if (format)
        *format = m_Format;
    if (channels)
        *channels = m_Channels;
    if (bits)
        *bits = m_Bits;
    return kOK;
}

// The frequency reads 0 while a user file's format is still unknown, which lets the caller see
// that it must ask again.
Result KitSound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    MutexLocker lock(m_System->m_Mutex);
    if (frequency)
        *frequency = static_cast<float>(m_Rate);
    if (volume)
        *volume = 1.0f;
    if (pan)
        *pan = 0.0f;
    if (priority)
        *priority = kDefaultPriority;
    return kOK;
}

Result KitSound::getLength(unsigned int* length, unsigned int unit)
{
    if (!length)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    // Multiplied in 64 bits before dividing: 66150 frames at 44100 Hz give 1500 ms. The lower
    // bound of 1 avoids dividing by the zero rate of a sound whose format is unknown.
    if (unit == kTimeUnitMS)
        *length = static_cast<unsigned int>(m_LengthFrames * 1000 / std::max(1, m_Rate));
    else if (unit == kTimeUnitPCM)
        *length = static_cast<unsigned int>(m_LengthFrames);
    else
        return kErrInvalidParam;
    return kOK;
}

// Changes only the loop and the 2D/3D choice. Each pair of bits is replaced as a whole, and a pair
// with no bit in the argument is left alone.
Result KitSound::setMode(unsigned int mode)
{
    MutexLocker lock(m_System->m_Mutex);
    const unsigned loopBits = kModeLoopOff | kModeLoopNormal;
    if (mode & loopBits)
        m_Mode = (m_Mode & ~loopBits) | (mode & loopBits);
    const unsigned dimBits = kMode2D | kMode3D;
    if (mode & dimBits)
        m_Mode = (m_Mode & ~dimBits) | (mode & dimBits);
    return kOK;
}

Result KitSound::getMode(unsigned int* mode)
{
    MutexLocker lock(m_System->m_Mutex);
    if (!mode)
        return kErrInvalidParam;
    *mode = m_Mode;
    return kOK;
}

// Needs no lock: the pointer is set before createSound publishes the sound and does not change
// afterwards.
Result KitSound::getUserData(void** data)
{
    if (!data)
        return kErrInvalidParam;
    *data = m_UserData;
    return kOK;
}

// On success the sound has been deleted, and channels playing it have ended.
Result KitSound::release()
{
    return m_System->ReleaseSound(this);
}

// Voices do not store their group's gain, so every voice in use is recalculated; this group may
// stand anywhere above it.
Result KitChannelGroup::setVolume(float volume)
{
    if (!Finite(volume))
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    m_Volume = volume;
    m_System->ReapplyAllGains();
    return kOK;
}

Result KitChannelGroup::getVolume(float* volume)
{
    if (!volume)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *volume = m_Volume;
    return kOK;
}

// Moves a group under this one, replacing its former parent. Voices below it inherit a different
// chain of volumes and units, so both are applied again.
Result KitChannelGroup::addGroup(ChannelGroup* group)
{
    if (!group || group == this)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    auto* child = static_cast<KitChannelGroup*>(group);
    // Walks from this group up to the master. Since each chain ends at the master, the master
    // itself can never become a child.
    for (KitChannelGroup* g = this; g; g = g->m_Parent)
        if (g == child) // would make a cycle
            return kErrInvalidParam;
    child->m_Parent = this;
    m_System->ReapplyAllGains();
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitChannelGroup::release()
{
    return m_System->ReleaseGroup(this);
}

// A unit sits on one group at a time: adding it here takes it off its former group.
Result KitChannelGroup::addDSP(DSP* dsp)
{
    if (!dsp)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    if (!m_System->HasGroup(this))
        return kErrInvalidHandle;
    auto* unit = static_cast<KitDSP*>(dsp);
    unit->m_Group = this;
    m_System->ReapplyAllFilters();
    return kOK;
}

// Covers both kinds of unit: an effect's slot goes silent through ApplyEffectSettings, while a
// filter drops out when the voices' filters are combined again.
Result KitDSP::setBypass(bool bypass)
{
    MutexLocker lock(m_System->m_Mutex);
    m_Bypass = bypass;
    m_System->ApplyEffectSettings(*this);
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitDSP::getBypass(bool* bypass)
{
    if (!bypass)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *bypass = m_Bypass;
    return kOK;
}

// Takes values from 0 to 1; NaN and infinity are refused. The index must suit the kind of unit: a
// filter has no wet gain, and an effect has no band gain.
Result KitDSP::setParameter(int index, float value)
{
    if (!Finite(value) || value < 0.0f || value > 1.0f)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    if (IsFilter() && index == kDSPParamGain)
        m_Gain = value;
    else if (IsFilter() && index == kDSPParamBandGain)
        m_BandGain = value;
    else if (!IsFilter() && index == kDSPParamWetGain)
        m_WetGain = value;
    else
        return kErrInvalidParam;
    m_System->ApplyEffectSettings(*this);
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitDSP::getParameter(int index, float* value)
{
    if (!value)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    if (IsFilter() && index == kDSPParamGain)
        *value = m_Gain;
    else if (IsFilter() && index == kDSPParamBandGain)
        *value = m_BandGain;
    else if (!IsFilter() && index == kDSPParamWetGain)
        *value = m_WetGain;
    else
        return kErrInvalidParam;
    return kOK;
}

// Takes the unit off its group but keeps it alive, so it can be added again. Calling it twice does
// no harm; release is what deletes it.
Result KitDSP::remove()
{
    MutexLocker lock(m_System->m_Mutex);
    if (!m_Group)
        return kOK;
    m_Group = nullptr;
    m_System->ReapplyAllFilters();
    return kOK;
}

Result KitDSP::release()
{
    return m_System->ReleaseDSP(this);
}

// The voices' sends are set first, because active reverbs compete for them; then the slot's level
// is raised or silenced.
Result KitReverb::setActive(bool active)
{
    MutexLocker lock(m_System->m_Mutex);
    m_Active = active;
    m_System->ReapplyAllFilters();
    m_System->UpdateReverbGains();
    return kOK;
}

Result KitReverb::getActive(bool* active)
{
    if (!active)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *active = m_Active;
    return kOK;
}

// A null position leaves the old one. The level is recalculated at once rather than at the next
// update.
Result KitReverb::set3DAttributes(const Vector* position, float minDistance, float maxDistance)
{
    MutexLocker lock(m_System->m_Mutex);
    if (position)
        m_Position = *position;
    m_MinDistance = minDistance;
    m_MaxDistance = maxDistance;
    m_System->UpdateReverbGains();
    return kOK;
}

Result KitReverb::get3DAttributes(Vector* position, float* minDistance, float* maxDistance)
{
    MutexLocker lock(m_System->m_Mutex);
    if (position)
        *position = m_Position;
    if (minDistance)
        *minDistance = m_MinDistance;
    if (maxDistance)
        *maxDistance = m_MaxDistance;
    return kOK;
}

// The values are stored as given and limited only in ApplyReverbProperties. Without OpenAL objects
// they wait there until an output is opened.
Result KitReverb::setProperties(const ReverbProperties* properties)
{
    if (!properties)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    m_Properties = *properties;
    m_System->ApplyReverbProperties(*this);
    return kOK;
}

Result KitReverb::getProperties(ReverbProperties* properties)
{
    if (!properties)
        return kErrInvalidParam;
    MutexLocker lock(m_System->m_Mutex);
    *properties = m_Properties;
    return kOK;
}

Result KitReverb::release()
{
    return m_System->ReleaseReverb(this);
}

// ---------------------------------------------------------------------------
// System set-up

Result KitSystem::getNumDrivers(int* count)
{
    if (!count)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    // The loopback device is part of the library, so it counts as one driver without opening
    // anything.
    if (m_Output == kOutputLoopback)
    {
        *count = 1;
        return kOK;
    }
    // A set capture path reports no driver even where a device exists, and leaves that device
    // unopened.
    if (m_Output == kOutputNoSound || !m_CapturePath.empty())
    {
        *count = 0;
        return kOK;
    }
    if (!m_Device && !m_DriverProbed)
    {
        // Kept open for init: opening is what tells whether there is one.
        m_Device = OpenDefaultDeviceQuietly();
        // Set even on failure, so later calls answer from m_Device without trying again.
        m_DriverProbed = true;
        if (!m_Device)
            PrintConsole("No sound device could be opened: running without sound.\n");
    }
    *count = m_Device ? 1 : 0;
    return kOK;
}

// The kit knows one driver only, the default device, so the index is always 0.
Result KitSystem::getDriver(int* driver)
{
    if (!driver)
        return kErrInvalidParam;
    *driver = 0;
    return kOK;
}

// The rate and layout are fixed defaults, except for loopback, which reports what
// setLoopbackFormat asked for. A real device's own rate is known only after init, through
// getSoftwareFormat.
Result KitSystem::getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode)
{
    if (id != 0)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (caps)
        *caps = 0;
    if (outputRate)
        *outputRate = m_Output == kOutputLoopback ? m_LoopbackRate : 44100;
    if (speakerMode)
        *speakerMode = m_Output == kOutputLoopback ? m_LoopbackSpeakerMode : kSpeakerStereo;
    return kOK;
}

// The output can be chosen only before init, because OpenOutput builds the device and its sources
// for it.
Result KitSystem::setOutput(int output)
{
    if (output != kOutputAutodetect && output != kOutputNoSound && output != kOutputLoopback)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (m_Initialized)
        return kErrInvalidParam;
    m_Output = output;
    return kOK;
}

// After a reported loss, moves playback to the default device again; otherwise it changes nothing.
// It must not be called with the kit mutex held, for instance from a kit callback: it waits for
// the streaming thread, which may itself be waiting for that mutex.
Result KitSystem::setDriver(int driver)
{
    if (driver != 0)
        return kErrInvalidParam;
    // The streaming thread takes the kit mutex: stop it before taking it here.
    StopFeederThread();
    Result r = kOK;
    {
        MutexLocker lock(m_Mutex);
        // After a loss, the default device again (or no sound).
        if (m_Initialized && m_LossReported)
            r = MoveToNewDevice();
    }
    // Reads m_Output again, because the move may have fallen back to no sound, which needs no
    // streaming thread.
    if (r == kOK && m_Initialized && m_Output == kOutputAutodetect)
        StartFeederThread();
    return r;
}

Result KitSystem::setSpeakerMode(int speakerMode)
{
    // A device renders the layout OpenAL Soft is configured for; the mode is
    // kept for what the engine reads back.
    MutexLocker lock(m_Mutex);
    m_SpeakerMode = speakerMode;
    return kOK;
}

// Takes effect when an output is next opened. OpenOutput uses the length; the number of buffers is
// only checked.
Result KitSystem::setDSPBufferSize(unsigned int length, int numBuffers)
{
    if (length == 0 || numBuffers <= 0)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    m_DSPBufferLength = length;
    return kOK;
}

// Must come before init: the loopback device is created with this format.
Result KitSystem::setLoopbackFormat(int sampleRate, int speakerMode)
{
    if (!ValidSampleRate(sampleRate))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (m_Initialized)
        return kErrInvalidParam;
    m_LoopbackRate = sampleRate;
    m_LoopbackSpeakerMode = speakerMode;
    return kOK;
}

// Opens the device and context for m_Output and gives each voice a source, so m_Voices must
// already have its size. On failure it leaves no device open. It also serves MoveToNewDevice,
// which is why it remakes the objects of units and reverbs that already exist.
Result KitSystem::OpenOutput()
{
    const auto maxChannels = static_cast<ALCint>(m_Voices.size());
    std::vector<ALCint> attrs;
    if (m_Output == kOutputAutodetect)
    {
        // getNumDrivers may have left the device open already.
        if (!m_Device)
            m_Device = OpenDefaultDeviceQuietly();
        if (!m_Device)
            return DeviceFailure(nullptr, "no playback device could be opened");
        // Turns the wanted buffer length into a refresh rate, the form in which OpenAL takes it:
        // 44100 Hz with 1024 frames asks for 43 updates a second. Lengths above the rate still ask
        // for 1.
        if (m_DSPBufferLength > 0)
        {
            ALCint rate = 44100;
            alcGetIntegerv(m_Device, ALC_FREQUENCY, 1, &rate);
            attrs.insert(attrs.end(),
                         {ALC_REFRESH, std::max<ALCint>(1, rate / static_cast<ALCint>(m_DSPBufferLength))});
        }
    }
    else
    {
        if (m_Device) // probed for a driver before the output changed
        {
            alcCloseDevice(m_Device);
            m_Device = nullptr;
        }
        // The no-sound output renders through a loopback device too, so both follow the same
        // feeding and mixing path.
        m_Device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!m_Device)
            return DeviceFailure(nullptr, "the loopback device could not be opened");
        const bool loopback = m_Output == kOutputLoopback;
        const ALCint channels = loopback ? LoopbackChannelsFor(m_LoopbackSpeakerMode) : ALC_STEREO_SOFT;
        const ALCint rate = loopback ? m_LoopbackRate : 44100;
        // HRTF and the output limiter are turned off, so the rendered samples carry only what the
        // kit's own gains and panning produce.
        attrs.insert(attrs.end(), {ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FORMAT_CHANNELS_SOFT, channels,
                                   ALC_FREQUENCY, rate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    // Asks for enough sources of both kinds that every voice could play a mono or a stereo sound.
    attrs.insert(attrs.end(), {ALC_MONO_SOURCES, maxChannels, ALC_STEREO_SOURCES, maxChannels});
    // Each voice sends to the effect units of its groups.
    attrs.insert(attrs.end(), {ALC_MAX_AUXILIARY_SENDS, 4});
    // The attribute list must end with a zero.
    attrs.push_back(0);
    m_Context = alcCreateContext(m_Device, attrs.data());
    if (!m_Context)
    {
        // The error text is fetched before the device it belongs to is closed.
        Result r = DeviceFailure(m_Device, "no context could be made");
        alcCloseDevice(m_Device);
        m_Device = nullptr;
        return r;
    }
    // The current context is set for the whole process, so the streaming thread can make OpenAL
    // calls without setting it again.
    alcMakeContextCurrent(m_Context);
    ALCint rate = 44100, channels = ALC_STEREO_SOFT;
    // The device may run at another rate than the one asked for. The clock, the delays and the
    // read-ahead all depend on the real one.
    alcGetIntegerv(m_Device, ALC_FREQUENCY, 1, &rate);
    m_OutputRate = rate;
    if (m_Output == kOutputLoopback)
    {
        alcGetIntegerv(m_Device, ALC_FORMAT_CHANNELS_SOFT, 1, &channels);
        m_OutputChannels = ChannelCountFor(channels);
    }
    else
    {
        m_OutputChannels = 2;
    }
    // Clears any earlier error, so that the check after making the sources reports only its own.
    alGetError();
    // Attenuation and doppler are the kit's own.
    alDistanceModel(AL_NONE);
    // Zero switches OpenAL's doppler off; ApplySpatial puts the shift into the pitch instead, and
    // having both would apply it twice.
    alDopplerFactor(0.0f);
    m_GainLimit = alGetFloat(AL_GAIN_LIMIT_SOFT);
    // Covers a library that does not know the query, and NaN, by falling back to the ordinary
    // limit of 1.
    if (!(m_GainLimit >= 1.0f))
        m_GainLimit = 1.0f;
    for (Voice& v : m_Voices)
    {
        alGenSources(1, &v.source);
        if (alGetError() != AL_NO_ERROR)
        {
            Result r = DeviceFailure(m_Device, "not enough sources for the channels");
            // Deletes the sources made so far and closes the context and the device.
            CloseOutput();
            return r;
        }
        // A source's maximum gain is 1 by default; without this line, louder voices would be cut
        // back to it.
        alSourcef(v.source, AL_MAX_GAIN, m_GainLimit);
        // Positions are sent as directions seen from the listener, so OpenAL must not subtract a
        // listener position of its own.
        alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
        // The new source has OpenAL's default properties. Keeping the old cache would make the kit
        // believe its values had already been sent.
        v.sent = SourceCache();
        v.sendsUsed = 0;
    }
    // Stays zero without EFX, which turns ApplyFilters and the making of effects into no-ops.
    m_MaxSends = 0;
    if (alcIsExtensionPresent(m_Device, "ALC_EXT_EFX"))
        alcGetIntegerv(m_Device, ALC_MAX_AUXILIARY_SENDS, 1, &m_MaxSends);
    // Units and reverbs outlive an output; their OpenAL objects do not.
    for (KitDSP* dsp : m_DSPs)
        MakeEffectObjects(*dsp);
    for (KitReverb* reverb : m_Reverbs)
        MakeReverbObjects(*reverb);
    // Voices kept across a device change need their sends pointed at the new slots.
    ReapplyAllFilters();
    UpdateReverbGains();
    alGetError();
    return kOK;
}

// Makes the effect and slot of an effect unit. Filters need none, and an existing slot makes it
// return at once, so it can be called again.
void KitSystem::MakeEffectObjects(KitDSP& dsp)
{
    if (dsp.IsFilter() || dsp.m_Slot || m_MaxSends <= 0)
        return;
    alGetError();
    alGenEffects(1, &dsp.m_Effect);
    alGenAuxiliaryEffectSlots(1, &dsp.m_Slot);
    if (alGetError() != AL_NO_ERROR)
    {
        // The unit stays usable with both ids at zero; it simply has no audible effect.
        dsp.m_Effect = dsp.m_Slot = 0;
        return;
    }
    ALint type = AL_EFFECT_NULL;
    switch (dsp.m_Type)
    {
    case kDSPTypeEcho: type = AL_EFFECT_ECHO; break;
    case kDSPTypeChorus: type = AL_EFFECT_CHORUS; break;
    case kDSPTypeDistortion: type = AL_EFFECT_DISTORTION; break;
    case kDSPTypeReverb: type = AL_EFFECT_REVERB; break;
    default: break;
    }
    alEffecti(dsp.m_Effect, AL_EFFECT_TYPE, type);
    // A slot takes a copy of the effect when it is attached, so the type must be set before this.
    alAuxiliaryEffectSloti(dsp.m_Slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(dsp.m_Effect));
    ApplyEffectSettings(dsp);
    alGetError();
}

// A bypassed effect keeps its slot and its sends, and is silenced through the slot's gain.
void KitSystem::ApplyEffectSettings(KitDSP& dsp)
{
    if (dsp.m_Slot)
        alAuxiliaryEffectSlotf(dsp.m_Slot, AL_EFFECTSLOT_GAIN, dsp.m_Bypass ? 0.0f : dsp.m_WetGain);
}

// Combines the units on a voice's group and on the groups above it into one direct filter, and
// fills the voice's auxiliary sends. It must run again whenever the group, a unit or an active
// reverb changes, since a voice keeps only the combined result.
void KitSystem::ApplyFilters(Voice& v)
{
    if (!v.source || m_MaxSends <= 0)
        return;
    // The units of the voice's group and of every group above it.
    bool lowPass = false, highPass = false;
    float gain = 1.0f, gainHF = 1.0f, gainLF = 1.0f;
    std::vector<ALuint> slots;
    // Gains multiply along the chain: a low-pass with band gain 0.5 on the voice's group and
    // another with 0.5 on the master leave 0.25 of the high end.
    for (const KitChannelGroup* g = v.group; g; g = g->m_Parent)
    {
        for (const KitDSP* dsp : m_DSPs)
        {
            if (dsp->m_Group != g)
                continue;
            // Effects are gathered whether bypassed or not, because a bypass works on the slot's
            // gain.
            if (!dsp->IsFilter())
            {
                if (dsp->m_Slot)
                    slots.push_back(dsp->m_Slot);
                continue;
            }
            if (dsp->m_Bypass)
                continue;
            gain *= dsp->m_Gain;
            if (dsp->m_Type == kDSPTypeLowPass)
            {
                lowPass = true;
                gainHF *= dsp->m_BandGain;
            }
            else
            {
                highPass = true;
                gainLF *= dsp->m_BandGain;
            }
        }
    }
    if (!lowPass && !highPass)
    {
        alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
    }
    else
    {
        if (!v.filter)
            alGenFilters(1, &v.filter);
        // A source has a single direct filter, so a low-pass and a high-pass together become one
        // band-pass carrying both band gains.
        if (lowPass && highPass)
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_BANDPASS);
            alFilterf(v.filter, AL_BANDPASS_GAIN, gain);
            alFilterf(v.filter, AL_BANDPASS_GAINHF, gainHF);
            alFilterf(v.filter, AL_BANDPASS_GAINLF, gainLF);
        }
        else if (lowPass)
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            alFilterf(v.filter, AL_LOWPASS_GAIN, gain);
            alFilterf(v.filter, AL_LOWPASS_GAINHF, gainHF);
        }
        else
        {
            alFilteri(v.filter, AL_FILTER_TYPE, AL_FILTER_HIGHPASS);
            alFilterf(v.filter, AL_HIGHPASS_GAIN, gain);
            alFilterf(v.filter, AL_HIGHPASS_GAINLF, gainLF);
        }
        // A source copies the filter's parameters when it is attached, so it has to be attached
        // again after each change, even though the filter's id is the same.
        alSourcei(v.source, AL_DIRECT_FILTER, static_cast<ALint>(v.filter));
    }
    // The group's own units first; active reverbs take the sends left over.
    for (const KitReverb* reverb : m_Reverbs)
        if (reverb->m_Active && reverb->m_Slot)
            slots.push_back(reverb->m_Slot);
    // Slots beyond what the device allows get no send. With four sends, three effect units and two
    // active reverbs, the second reverb is left out.
    const auto sends = static_cast<ALint>(std::min<size_t>(slots.size(), static_cast<size_t>(m_MaxSends)));
    // Runs past the slots now wanted to the ones filled last time: going from three sends to one
    // sets the first and clears the other two.
    for (ALint i = 0; i < std::max(sends, v.sendsUsed); ++i)
        alSource3i(v.source, AL_AUXILIARY_SEND_FILTER,
                   i < sends ? static_cast<ALint>(slots[static_cast<size_t>(i)]) : AL_EFFECTSLOT_NULL, i,
                   AL_FILTER_NULL);
    v.sendsUsed = sends;
}

// Unused voices are skipped; playSound applies the filters when it takes one.
void KitSystem::ReapplyAllFilters()
{
    for (Voice& v : m_Voices)
        if (v.inUse)
            ApplyFilters(v);
}

Result KitSystem::createDSPByType(int type, DSP** dsp)
{
    if (!dsp)
        return kErrInvalidParam;
    *dsp = nullptr;
    // A range check, so it depends on the type constants running without a gap from low-pass to
    // reverb.
    if (type < kDSPTypeLowPass || type > kDSPTypeReverb)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    auto* unit = new KitDSP(this, type);
    // The list owns the unit until ReleaseDSP or Shutdown. It affects no voice until addDSP puts
    // it on a group.
    m_DSPs.push_back(unit);
    MakeEffectObjects(*unit);
    *dsp = unit;
    return kOK;
}

namespace
{
// Hundredths of a decibel to a linear factor: 0 gives 1, -2000 gives 0.1 and -10000 gives 0.00001.
float MillibelsToGain(float millibels)
{
    return std::pow(10.0f, millibels / 2000.0f);
}
} // namespace

// Makes a reverb's effect and slot, if it has none and the device offers sends.
// ApplyReverbProperties then fills in the effect and attaches it to the slot.
void KitSystem::MakeReverbObjects(KitReverb& reverb)
{
    if (reverb.m_Slot || m_MaxSends <= 0)
        return;
    alGetError();
    alGenEffects(1, &reverb.m_Effect);
    alGenAuxiliaryEffectSlots(1, &reverb.m_Slot);
    if (alGetError() != AL_NO_ERROR)
    {
        // Zero ids make the other reverb functions pass this reverb over.
        reverb.m_Effect = reverb.m_Slot = 0;
        return;
    }
    alEffecti(reverb.m_Effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    ApplyReverbProperties(reverb);
    alGetError();
}

// Converts the stored properties to EAX reverb units and sends them: percentages become fractions,
// and levels in millibels become gains.
void KitSystem::ApplyReverbProperties(KitReverb& reverb)
{
    if (!reverb.m_Effect)
        return;
    const ReverbProperties& p = reverb.m_Properties;
    // OpenAL refuses an out-of-range value and keeps the old one, so each is brought into its
    // range first. A value that is not finite becomes the lowest allowed.
    const auto set = [&](ALenum parameter, float value, float low, float high) {
        alEffectf(reverb.m_Effect, parameter, std::clamp(std::isfinite(value) ? value : low, low, high));
    };
    set(AL_EAXREVERB_DENSITY, p.density / 100.0f, AL_EAXREVERB_MIN_DENSITY, AL_EAXREVERB_MAX_DENSITY);
    set(AL_EAXREVERB_DIFFUSION, p.diffusion / 100.0f, AL_EAXREVERB_MIN_DIFFUSION, AL_EAXREVERB_MAX_DIFFUSION);
    set(AL_EAXREVERB_GAIN, MillibelsToGain(float(p.room)), AL_EAXREVERB_MIN_GAIN, AL_EAXREVERB_MAX_GAIN);
    set(AL_EAXREVERB_GAINHF, MillibelsToGain(float(p.roomHF)), AL_EAXREVERB_MIN_GAINHF, AL_EAXREVERB_MAX_GAINHF);
    set(AL_EAXREVERB_GAINLF, MillibelsToGain(float(p.roomLF)), AL_EAXREVERB_MIN_GAINLF, AL_EAXREVERB_MAX_GAINLF);
    set(AL_EAXREVERB_DECAY_TIME, p.decayTime, AL_EAXREVERB_MIN_DECAY_TIME, AL_EAXREVERB_MAX_DECAY_TIME);
    set(AL_EAXREVERB_DECAY_HFRATIO, p.decayHFRatio, AL_EAXREVERB_MIN_DECAY_HFRATIO, AL_EAXREVERB_MAX_DECAY_HFRATIO);
    set(AL_EAXREVERB_DECAY_LFRATIO, p.decayLFRatio, AL_EAXREVERB_MIN_DECAY_LFRATIO, AL_EAXREVERB_MAX_DECAY_LFRATIO);
    set(AL_EAXREVERB_REFLECTIONS_GAIN, MillibelsToGain(float(p.reflections)), AL_EAXREVERB_MIN_REFLECTIONS_GAIN,
        AL_EAXREVERB_MAX_REFLECTIONS_GAIN);
    set(AL_EAXREVERB_REFLECTIONS_DELAY, p.reflectionsDelay, AL_EAXREVERB_MIN_REFLECTIONS_DELAY,
        AL_EAXREVERB_MAX_REFLECTIONS_DELAY);
    set(AL_EAXREVERB_LATE_REVERB_GAIN, MillibelsToGain(float(p.reverb)), AL_EAXREVERB_MIN_LATE_REVERB_GAIN,
        AL_EAXREVERB_MAX_LATE_REVERB_GAIN);
    set(AL_EAXREVERB_LATE_REVERB_DELAY, p.reverbDelay, AL_EAXREVERB_MIN_LATE_REVERB_DELAY,
        AL_EAXREVERB_MAX_LATE_REVERB_DELAY);
    set(AL_EAXREVERB_HFREFERENCE, p.hfReference, AL_EAXREVERB_MIN_HFREFERENCE, AL_EAXREVERB_MAX_HFREFERENCE);
    set(AL_EAXREVERB_LFREFERENCE, p.lfReference, AL_EAXREVERB_MIN_LFREFERENCE, AL_EAXREVERB_MAX_LFREFERENCE);
    set(AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.roomRolloffFactor, AL_EAXREVERB_MIN_ROOM_ROLLOFF_FACTOR,
        AL_EAXREVERB_MAX_ROOM_ROLLOFF_FACTOR);
    set(AL_EAXREVERB_ECHO_TIME, p.echoTime, AL_EAXREVERB_MIN_ECHO_TIME, AL_EAXREVERB_MAX_ECHO_TIME);
    set(AL_EAXREVERB_ECHO_DEPTH, p.echoDepth, AL_EAXREVERB_MIN_ECHO_DEPTH, AL_EAXREVERB_MAX_ECHO_DEPTH);
    set(AL_EAXREVERB_MODULATION_TIME, p.modulationTime, AL_EAXREVERB_MIN_MODULATION_TIME,
        AL_EAXREVERB_MAX_MODULATION_TIME);
    set(AL_EAXREVERB_MODULATION_DEPTH, p.modulationDepth, AL_EAXREVERB_MIN_MODULATION_DEPTH,
        AL_EAXREVERB_MAX_MODULATION_DEPTH);
    set(AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.airAbsorptionGainHF, AL_EAXREVERB_MIN_AIR_ABSORPTION_GAINHF,
        AL_EAXREVERB_MAX_AIR_ABSORPTION_GAINHF);
    alEffecti(reverb.m_Effect, AL_EAXREVERB_DECAY_HFLIMIT, p.decayHFLimit ? AL_TRUE : AL_FALSE);
    // A slot copies its effect when the effect is attached: attach again.
    alAuxiliaryEffectSloti(reverb.m_Slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(reverb.m_Effect));
    alGetError();
}

// Sets each slot's level by the listener's distance. With minimum 10 and maximum 30, a listener 25
// away gets (30 - 25) / 20 = 0.25. When both distances are equal the division is never reached:
// the result is 1 up to that distance and 0 beyond.
void KitSystem::UpdateReverbGains()
{
    for (KitReverb* reverb : m_Reverbs)
    {
        if (!reverb->m_Slot)
            continue;
        const float dx = m_Listener.position.x - reverb->m_Position.x;
        const float dy = m_Listener.position.y - reverb->m_Position.y;
        const float dz = m_Listener.position.z - reverb->m_Position.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        float gain = 0.0f;
        if (distance <= reverb->m_MinDistance)
            gain = 1.0f;
        else if (distance < reverb->m_MaxDistance)
            gain = (reverb->m_MaxDistance - distance) / (reverb->m_MaxDistance - reverb->m_MinDistance);
        // Written for inactive reverbs too, so switching one off silences its slot.
        alAuxiliaryEffectSlotf(reverb->m_Slot, AL_EFFECTSLOT_GAIN, reverb->m_Active ? gain : 0.0f);
    }
}

Result KitSystem::createReverb(Reverb** reverb)
{
    if (!reverb)
        return kErrInvalidParam;
    *reverb = nullptr;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // A new reverb is inactive, so it stays unheard until setActive.
    auto* made = new KitReverb(this);
    m_Reverbs.push_back(made);
    MakeReverbObjects(*made);
    UpdateReverbGains();
    *reverb = made;
    return kOK;
}

// Removes a reverb and deletes it; the pointer is dead after kOK. One not in the list is refused
// without being read.
Result KitSystem::ReleaseReverb(KitReverb* reverb)
{
    MutexLocker lock(m_Mutex);
    auto it = std::find(m_Reverbs.begin(), m_Reverbs.end(), reverb);
    if (it == m_Reverbs.end())
        return kErrInvalidHandle;
    // Off the list before the filters are worked out again: voices in use then drop their send to
    // its slot before the slot is deleted.
    m_Reverbs.erase(it);
    ReapplyAllFilters();
    if (reverb->m_Slot)
    {
        alDeleteAuxiliaryEffectSlots(1, &reverb->m_Slot);
        alDeleteEffects(1, &reverb->m_Effect);
    }
    delete reverb;
    return kOK;
}

// Works like ReleaseReverb, for units. The group the unit sat on is not affected otherwise.
Result KitSystem::ReleaseDSP(KitDSP* dsp)
{
    MutexLocker lock(m_Mutex);
    auto it = std::find(m_DSPs.begin(), m_DSPs.end(), dsp);
    if (it == m_DSPs.end())
        return kErrInvalidHandle;
    m_DSPs.erase(it);
    // Combines the voices' filters without this unit while its OpenAL objects still exist.
    ReapplyAllFilters();
    if (dsp->m_Slot)
    {
        alDeleteAuxiliaryEffectSlots(1, &dsp->m_Slot);
        alDeleteEffects(1, &dsp->m_Effect);
    }
    delete dsp;
    return kOK;
}

// Deletes everything that belongs to the context but leaves voices, sounds, units and groups in
// place, so that OpenOutput can build on them again. It also copes with an output that was only
// partly opened.
void KitSystem::CloseOutput()
{
    for (Voice& v : m_Voices)
    {
        if (v.source)
        {
            // Moves the voice's own queued buffers to freeBuffers, where they are deleted below; a
            // buffer still queued on a source cannot be deleted.
            FlushQueue(v);
            alDeleteSources(1, &v.source);
            v.source = 0;
        }
        if (v.filter)
            alDeleteFilters(1, &v.filter);
        v.filter = 0;
        if (!v.freeBuffers.empty())
            alDeleteBuffers(static_cast<ALsizei>(v.freeBuffers.size()), v.freeBuffers.data());
        v.freeBuffers.clear();
    }
    // Comes after the sources are gone, since any of them might have had a shared buffer queued.
    for (KitSound* sound : m_Sounds)
        DeleteSharedBuffer(*sound);
    for (KitDSP* dsp : m_DSPs)
    {
        if (dsp->m_Slot)
        {
            alDeleteAuxiliaryEffectSlots(1, &dsp->m_Slot);
            alDeleteEffects(1, &dsp->m_Effect);
        }
        // Zero ids let MakeEffectObjects build the objects again for the next output.
        dsp->m_Slot = dsp->m_Effect = 0;
    }
    for (KitReverb* reverb : m_Reverbs)
    {
        if (reverb->m_Slot)
        {
            alDeleteAuxiliaryEffectSlots(1, &reverb->m_Slot);
            alDeleteEffects(1, &reverb->m_Effect);
        }
        reverb->m_Slot = reverb->m_Effect = 0;
    }
    if (m_Context)
    {
        // A context must not be current when it is destroyed.
        if (alcGetCurrentContext() == m_Context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_Context);
        m_Context = nullptr;
    }
    if (m_Device)
    {
        alcCloseDevice(m_Device);
        m_Device = nullptr;
    }
}

// Sizes the voices, opens the output and starts whatever drives it. On failure the system stays
// uninitialised, and init can be called again.
Result KitSystem::init(int maxChannels, unsigned int /*flags*/, void* /*platformData: no audio category here*/)
{
    if (maxChannels <= 0 || maxChannels > 256)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (m_Initialized)
        return kErrInvalidParam;
    m_Voices.clear();
    // Before OpenOutput, which makes one source for each voice.
    m_Voices.resize(static_cast<size_t>(maxChannels));
    Result r = OpenOutput();
    if (r != kOK)
    {
        m_Voices.clear();
        return r;
    }
    // The master can already exist if a device change failed earlier and left the system
    // uninitialised without shutting it down.
    if (!m_Master)
    {
        m_Master = new KitChannelGroup(this);
        m_Master->m_Name = "master";
        m_Groups.push_back(m_Master);
    }
    m_Initialized = true;
    m_FramesRendered = 0;
    // The no-sound output renders what the engine clock advances from here on.
    m_ClockOrigin = GetTimeSinceStartup();
    if (m_Output == kOutputNoSound)
        OpenCapture();
    // The thread first has to get the mutex held here, so it sees the finished set-up.
    if (m_Output == kOutputAutodetect)
        StartFeederThread();
    return kOK;
}

// The capture is written under this name and renamed at the end, so a file under the final name is
// a complete one.
std::string CaptureTempPath(const std::string& path)
{
    return path + ".part";
}

// Opens the capture for a system that has a path, as stereo to match what the no-sound output
// renders.
void KitSystem::OpenCapture()
{
    if (m_CapturePath.empty() || m_Capture)
        return;
    SF_INFO info{};
    info.samplerate = m_OutputRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Null if the file cannot be made; the system then runs on without a capture.
    m_Capture = sf_open(CaptureTempPath(m_CapturePath).c_str(), SFM_WRITE, &info);
    // Gains above 1 are honoured: a sample past full scale saturates rather
    // than wrapping round into noise.
    if (m_Capture)
        sf_command(m_Capture, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void KitSystem::CloseCapture()
{
    if (!m_Capture)
        return;
    // Closing comes before the rename, because it completes the file's header and writes out what
    // is still buffered.
    sf_close(m_Capture);
    m_Capture = nullptr;
    std::rename(CaptureTempPath(m_CapturePath).c_str(), m_CapturePath.c_str());
}

// Runs with the kit mutex held and the streaming thread stopped. It fails only if even the
// no-sound output cannot be opened.
Result KitSystem::MoveToNewDevice()
{
    // OpenAL Soft 1.19 cannot reopen a device in place: a new device and
    // context, with every voice made again where it had got to.
    for (uint32_t i = 0; i < m_Voices.size(); ++i)
    {
        Voice& v = m_Voices[i];
        if (!v.inUse)
            continue;
        unsigned int position = 0;
        // Steps back from the read-ahead cursor to what was being heard, which must be read while
        // the old source still exists. An empty queue has nothing to ask about, so the cursor
        // stands.
        if (!v.queued.empty() && channelGetPosition(HandleOf(i), &position, kTimeUnitPCM) == kOK)
            v.cursor = position;
    }
    CloseOutput();
    if (m_Output == kOutputAutodetect)
    {
        Result r = OpenOutput();
        if (r != kOK)
        {
            // No device any more: carry on without sound.
            m_Output = kOutputNoSound;
            // The no-sound clock counts rendered frames, so it starts at zero together with a new
            // time origin.
            m_FramesRendered = 0;
            m_ClockOrigin = GetTimeSinceStartup();
        }
    }
    // Reached when the device was lost for good, or for an output that is not a device; either way
    // a loopback device is opened.
    if (!m_Context)
    {
        Result r = OpenOutput();
        if (r != kOK)
        {
            // Kit calls that check for it now answer kErrUninitialized.
            m_Initialized = false;
            return r;
        }
    }
    for (Voice& v : m_Voices)
    {
        if (!v.inUse)
            continue;
        // The new source has not been started, whatever the old one was doing; ApplyPlayState
        // below starts it if it should play.
        v.alPlaying = false;
        v.dataEnded = false;
        // The decoder had read ahead, so it goes back to the audible position before the queue is
        // filled again.
        if (v.decoder)
            v.decoder->Seek(v.cursor);
        ApplySpatial(v);
        ApplyGain(v);
        ApplyFilters(v);
        ApplyPlayState(v);
    }
    m_SimulatedLoss = false;
    m_LossReported = false;
    return kOK;
}

// Only raw bytes are accepted as the unit. Voices take the new size into account at their next
// feed.
Result KitSystem::setStreamBufferSize(unsigned int size, unsigned int unit)
{
    if (size == 0 || unit != kTimeUnitRawBytes)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    m_StreamBufferBytes = size;
    return kOK;
}

// The callback is called from update with the kit mutex held.
Result KitSystem::setCallback(SystemCallback callback)
{
    MutexLocker lock(m_Mutex);
    m_Callback = callback;
    return kOK;
}

// The callback runs with the kit mutex held, during update or channelSet3DAttributes, and may stop
// the channel it is asked about.
Result KitSystem::set3DRolloffCallback(RolloffCallback callback)
{
    MutexLocker lock(m_Mutex);
    m_Rolloff = callback;
    return kOK;
}

// The master belongs to the system and cannot be released; it exists from init until the system
// shuts down.
Result KitSystem::getMasterChannelGroup(ChannelGroup** group)
{
    if (!group)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Master)
        return kErrUninitialized;
    *group = m_Master;
    return kOK;
}

// New groups hang directly under the master; addGroup moves them elsewhere.
Result KitSystem::createChannelGroup(const char* name, ChannelGroup** group)
{
    if (!group)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Master)
        return kErrUninitialized;
    auto* g = new KitChannelGroup(this);
    g->m_Name = name ? name : "";
    g->m_Parent = m_Master;
    m_Groups.push_back(g);
    *group = g;
    return kOK;
}

// Deletes a group without stopping anything. Its child groups and voices go to the master, not to
// the group's own parent, and its units are detached but stay alive for their owner to release.
Result KitSystem::ReleaseGroup(KitChannelGroup* group)
{
    MutexLocker lock(m_Mutex);
    if (group == m_Master)
        return kErrInvalidParam;
    auto it = std::find(m_Groups.begin(), m_Groups.end(), group);
    if (it == m_Groups.end())
        return kErrInvalidHandle;
    for (KitChannelGroup* g : m_Groups)
        if (g->m_Parent == group)
            g->m_Parent = m_Master;
    for (Voice& v : m_Voices)
        if (v.group == group)
            v.group = m_Master;
    for (KitDSP* dsp : m_DSPs)
        if (dsp->m_Group == group)
            dsp->m_Group = nullptr;
    // By now nothing refers to the group any longer, so the recalculation after the delete cannot
    // follow a dangling parent.
    m_Groups.erase(it);
    delete group;
    ReapplyAllGains();
    ReapplyAllFilters();
    return kOK;
}

// Voices pick up the new doppler scale the next time they are placed, at the latest in the next
// update.
Result KitSystem::set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    if (!Finite(dopplerScale) || !Finite(distanceFactor) || !Finite(rolloffScale))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    m_DopplerScale = dopplerScale;
    m_DistanceFactor = distanceFactor;
    m_RolloffScale = rolloffScale;
    return kOK;
}

// Stores the listener; null arguments keep their old values. Voices are not moved here: update
// places them again, so a frame's listener and source changes can be made in any order.
Result KitSystem::set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                          const Vector* forward, const Vector* up)
{
    if (listener != 0)
        return kErrInvalidParam;
    if (!Finite(position) || !Finite(velocity) || !Finite(forward) || !Finite(up))
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (position)
        m_Listener.position = *position;
    if (velocity)
        m_Listener.velocity = *velocity;
    if (forward)
        m_Listener.forward = *forward;
    if (up)
        m_Listener.up = *up;
    m_Listener.basisForward = Normalized(m_Listener.forward, {0, 0, 1});
    m_Listener.basisUp = Normalized(m_Listener.up, {0, 1, 0});
    // Built from the two unit axes. When up and forward are parallel the cross product vanishes,
    // and the world's x axis stands in.
    m_Listener.basisRight = Normalized(Cross(m_Listener.basisUp, m_Listener.basisForward), {1, 0, 0});
    return kOK;
}

// ---------------------------------------------------------------------------
// Sounds

Result KitSystem::createSound(const char* nameOrData, unsigned int mode, const CreateSoundInfo* info, Sound** sound)
{
    // Opening and decoding are done without the kit mutex, so a long decode does not starve the
    // streaming thread. The sound is published only at the end; any earlier return frees it.
    if (!sound)
        return kErrInvalidParam;
    *sound = nullptr;
    {
        MutexLocker lock(m_Mutex);
        if (!m_Initialized)
            return kErrUninitialized;
    }
    // Stands in for a null info, so the code below can read the fields without testing.
    CreateSoundInfo none;
    const CreateSoundInfo& ci = info ? *info : none;
    auto created = std::make_unique<KitSound>(this);
    created->m_Mode = mode;
    created->m_UserData = ci.userData;

    // A single file callback is enough to mark a user file, but then all four and a name must be
    // given.
    if (ci.fileOpen || ci.fileClose || ci.fileRead || ci.fileSeek)
    {
        // The name is the engine's own handle then, never a path.
        if (!ci.fileOpen || !ci.fileClose || !ci.fileRead || !ci.fileSeek || !nameOrData)
            return kErrInvalidParam;
        UserFileSource& file = created->m_UserFile;
        // Only the pointer is kept, since it is a handle; its target must live as long as voices
        // may open it.
        file.name = nameOrData;
        file.open = ci.fileOpen;
        file.close = ci.fileClose;
        file.read = ci.fileRead;
        file.seek = ci.fileSeek;
        file.readChunk = ci.decodeBufferSize ? ci.decodeBufferSize : 16384;
        DecodeRequest& request = created->m_Request;
        request.suggestedType = ci.suggestedSoundType;
        // Raw data has no header to read a format from, so the caller supplies it; 16-bit is
        // assumed when no format is named.
        if (mode & kModeOpenRaw)
        {
            request.raw = true;
            request.rawFormat = ci.format ? ci.format : kFormatPCM16;
            request.rawRate = ci.defaultFrequency;
            request.rawChannels = ci.numChannels;
        }
        // A look at the data for its format; each play opens the file anew.
        std::unique_ptr<Decoder> probe;
        const Result r = OpenUserFileDecoder(file, request, &probe);
        if (r == kErrNotReady)
        {
            // Still a valid sound: rate, channels and length stay zero until PrepareVoice first
            // gets the file open.
            created->m_FormatPending = true;
        }
        else if (r != kOK)
        {
            return r;
        }
        else
        {
            created->m_Type = probe->type;
            created->m_Format = probe->format;
            created->m_Bits = probe->bits;
            created->m_Channels = probe->channels;
            created->m_Rate = probe->sampleRate;
            // A negative declared length means unknown, stored as zero.
            created->m_LengthFrames = std::max<int64_t>(0, probe->declaredFrames);
            if (FloatFormatFor(created->m_Channels) == AL_NONE)
                return kErrFormat;
        }
    }
    else if (mode & kModeOpenUser)
    {
        // A live stream: the engine's callback supplies the samples.
        if (!ci.pcmReadCallback || !ValidChannelCount(ci.numChannels) || !ValidSampleRate(ci.defaultFrequency))
            return kErrInvalidParam;
        if (ci.format != kFormatPCM8 && ci.format != kFormatPCM16 && ci.format != kFormatPCMFloat)
            return kErrFormat;
        created->m_ReadCallback = ci.pcmReadCallback;
        created->m_Channels = ci.numChannels;
        created->m_Rate = ci.defaultFrequency;
        created->m_Format = ci.format;
        // 8, 32 or 16 bits for the three formats let through by the check above.
        created->m_Bits = ci.format == kFormatPCM8 ? 8 : (ci.format == kFormatPCMFloat ? 32 : 16);
        const unsigned frameBytes = static_cast<unsigned>(created->m_Channels * created->m_Bits / 8);
        unsigned chunk = ci.decodeBufferSize ? ci.decodeBufferSize : 4096;
        // Rounds down to whole frames, but never below one. With 16-bit stereo (4 bytes a frame),
        // 4098 becomes 4096 and 2 becomes 4.
        chunk = std::max(frameBytes, chunk / frameBytes * frameBytes);
        created->m_DecodeBufferSize = chunk;
        created->m_LengthFrames = 0;
    }
    else
    {
        if (!nameOrData)
            return kErrInvalidParam;
        ByteSource source;
        if (mode & kModeOpenMemory)
        {
            if (ci.length == 0)
                return kErrInvalidParam;
            const auto* bytes = reinterpret_cast<const uint8_t*>(nameOrData);
            // The bytes are copied, so the caller may free its own as soon as createSound returns.
            source.memory = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + ci.length);
            source.length = ci.length;
        }
        else
        {
            Result r = OpenFileRange(nameOrData, ci.fileOffset, ci.length, &source);
            if (r != kOK)
                return r;
        }
        DecodeRequest request;
        request.suggestedType = ci.suggestedSoundType;
        if (mode & kModeOpenRaw)
        {
            request.raw = true;
            request.rawFormat = ci.format ? ci.format : kFormatPCM16;
            request.rawRate = ci.defaultFrequency;
            request.rawChannels = ci.numChannels;
        }
        std::unique_ptr<Decoder> decoder;
        Result r = OpenDecoder(source, request, &decoder);
        if (r != kOK)
            return r;
        created->m_Type = decoder->type;
        created->m_Format = decoder->format;
        created->m_Bits = decoder->bits;
        created->m_Channels = decoder->channels;
        created->m_Rate = decoder->sampleRate;
        // Checked here once, so that voices can rely on a buffer format existing.
        if (FloatFormatFor(created->m_Channels) == AL_NONE)
            return kErrFormat;
        // Streams and compressed samples keep their encoded data and are decoded by each voice;
        // any other sound is decoded now.
        const bool decodeWhenPlaying = (mode & (kModeCreateStream | kModeCreateCompressedSample)) != 0;
        if (decodeWhenPlaying)
        {
            created->m_LengthFrames = std::max<int64_t>(0, decoder->declaredFrames);
            created->m_Source = std::move(source);
            created->m_Request = request;
        }
        else
        {
            // The sample grows with what the decoder yields, never with what
            // the header claims.
            std::vector<float>& samples = created->m_Samples;
            const size_t channels = static_cast<size_t>(created->m_Channels);
            std::vector<float> chunk(static_cast<size_t>(kBlockFrames) * channels);
            for (;;)
            {
                // A read error ends the loop just as the end of the data does, so a cut-off file
                // gives a sound as long as what could be decoded.
                int64_t n = decoder->Read(chunk.data(), kBlockFrames);
                if (n <= 0)
                    break;
                const size_t add = static_cast<size_t>(n) * channels;
                // Tested before the samples are added, so the stored sample never grows beyond the
                // limit.
                if ((samples.size() + add) * sizeof(float) > kMaxDecodedBytes)
                    return kErrTooLarge;
                samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(add));
            }
            samples.shrink_to_fit();
            created->m_Decoded = true;
            // Counted from the decoded samples; a length claimed by the header plays no part.
            created->m_LengthFrames = static_cast<int64_t>(samples.size() / channels);
        }
    }
    MutexLocker lock(m_Mutex);
    // Asked again, because the mutex was free during the decoding and the system may have been
    // closed meanwhile.
    if (!m_Initialized)
        return kErrUninitialized;
    // From here on the list owns the sound, until ReleaseSound or Shutdown.
    m_Sounds.push_back(created.get());
    *sound = created.release();
    return kOK;
}

Result KitSystem::ReleaseSound(KitSound* sound)
{
    // Under the kit mutex: the feeder (and the callbacks it calls) runs only
    // while holding it, so once this returns nothing reads the sound.
    MutexLocker lock(m_Mutex);
    auto it = std::find(m_Sounds.begin(), m_Sounds.end(), sound);
    if (it == m_Sounds.end())
        return kErrInvalidHandle;
    // Voices end before the sound goes: their decoders may be reading its samples, and its shared
    // buffer may still be queued.
    for (Voice& v : m_Voices)
        if (v.inUse && v.sound == sound)
            EndVoice(v);
    DeleteSharedBuffer(*sound);
    m_Sounds.erase(it);
    delete sound;
    return kOK;
}

// ---------------------------------------------------------------------------
// Voices

Voice* KitSystem::Resolve(const Channel& c)
{
    // Checks that the handle belongs to this system, that its index exists and that its generation
    // is current. Null means stale. The pointer may be used only while the kit mutex is held.
    if (c.GetSystem() != this || c.GetVoice() >= m_Voices.size())
        return nullptr;
    Voice& v = m_Voices[c.GetVoice()];
    if (!v.inUse || v.generation != c.GetGeneration())
        return nullptr;
    return &v;
}

// Empties the source and takes the voice's own buffers back. The source has to be stopped before
// its buffers can be detached, and the rewind does that. Clears alPlaying, so a caller that wants
// to go on playing must note it first.
void KitSystem::FlushQueue(Voice& v)
{
    alSourceRewind(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    for (const Block& b : v.queued)
        if (!b.shared)
            v.freeBuffers.push_back(b.buffer);
    v.queued.clear();
    v.alPlaying = false;
}

// Frees a voice for reuse. The source and the spare buffers stay with it, so the next play need
// not make them again.
void KitSystem::EndVoice(Voice& v)
{
    FlushQueue(v);
    v.generation++; // every handle to it is stale from now on
    v.inUse = false;
    v.sound = nullptr;
    v.decoder.reset();
    v.userData = nullptr;
    v.held = false;
}

// The playback rate against the sound's own: 22050 for a 44100 Hz sound gives 0.5. An unknown rate
// gives 1, until PrepareVoice learns it.
float KitSystem::BasePitch(const Voice& v) const
{
    const int rate = v.sound ? v.sound->m_Rate : 0;
    return rate > 0 ? v.frequency / static_cast<float>(rate) : 1.0f;
}

// Uploads a decoded sample once for all its voices, at the first play that can use it. Zero means
// it could not be made; FillBlock then copies blocks instead, and the next call tries again.
ALuint KitSystem::SharedBufferOf(KitSound& sound)
{
    if (!sound.m_SharedBuffer && !sound.m_Samples.empty())
    {
        alGetError();
        alGenBuffers(1, &sound.m_SharedBuffer);
        alBufferData(sound.m_SharedBuffer, FloatFormatFor(sound.m_Channels), sound.m_Samples.data(),
                     static_cast<ALsizei>(sound.m_Samples.size() * sizeof(float)), sound.m_Rate);
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &sound.m_SharedBuffer);
            sound.m_SharedBuffer = 0;
        }
    }
    return sound.m_SharedBuffer;
}

// No source may have the buffer queued at this point: the callers end the voices or delete the
// sources first.
void KitSystem::DeleteSharedBuffer(KitSound& sound)
{
    if (sound.m_SharedBuffer)
        alDeleteBuffers(1, &sound.m_SharedBuffer);
    sound.m_SharedBuffer = 0;
}

// Queues the next piece of a voice: the whole-sample buffer where possible, otherwise one block of
// delay silence and decoded data. False means that nothing was queued.
bool KitSystem::FillBlock(Voice& v, Block& block)
{
    const int channels = v.sound->m_Channels;
    // The shared buffer always plays from the first frame, so it cannot be used with start silence
    // still pending or from the middle of the sound, as after a seek.
    if (v.sound->m_Decoded && v.silenceLeft == 0 && v.cursor == 0 && !v.dataEnded)
    {
        if (ALuint shared = SharedBufferOf(*v.sound))
        {
            block.buffer = shared;
            block.frames = v.sound->m_LengthFrames;
            block.shared = true;
            alSourceQueueBuffers(v.source, 1, &shared);
            if (v.Loops())
                return true; // the cursor stays at the start, for the next round
            v.cursor = v.sound->m_LengthFrames;
            // Keeps the decoder at the same place as the cursor, although the data did not come
            // through it.
            v.decoder->Seek(v.cursor);
            v.dataEnded = true;
            return true;
        }
    }
    const int64_t frames = kBlockFrames;
    v.scratch.resize(static_cast<size_t>(frames * channels));
    float* out = v.scratch.data();
    // The start delay goes out first. For 5000 frames of it, the first block is 4096 frames of
    // silence, and the second has 904 of silence followed by up to 3192 of data.
    int64_t filled = std::min(v.silenceLeft, frames);
    std::memset(out, 0, static_cast<size_t>(filled * channels) * sizeof(float));
    v.silenceLeft -= filled;
    block.silence = filled;
    // Taken after the silence and before any reading, so it names the sound frame at the block's
    // first data frame.
    block.dataStart = v.cursor;
    bool wrapped = false;
    while (filled < frames && !v.dataEnded)
    {
        int64_t n = v.decoder->Read(out + filled * channels, frames - filled);
        // Data arrived, so the next end of the sound may wrap again. A short looping sound can go
        // round several times within one block.
        if (n > 0)
        {
            filled += n;
            v.cursor += n;
            wrapped = false;
            continue;
        }
        // Distinguishes data that is late from data that is over; without this a slow file would
        // end its voice.
        if (v.decoder->NotReady())
        {
            // Not ready yet: this block plays silence, the next asks again.
            std::memset(out + filled * channels, 0, static_cast<size_t>((frames - filled) * channels) * sizeof(float));
            filled = frames;
            break;
        }
        // Reached at the end of the data. One rewind is allowed until data comes again; a sound
        // that yields nothing, or cannot rewind, ends instead.
        if (v.Loops() && !wrapped && v.decoder->Seek(0))
        {
            wrapped = true; // an empty sound must not spin here
            v.cursor = 0;
            if (v.sound->m_Decoded && v.sound->m_SharedBuffer)
                break; // the next round is the whole-sample buffer
            continue;
        }
        // The block keeps what was read before the end, and ReapEnded frees the voice after it has
        // played.
        v.dataEnded = true;
    }
    // The last block of a sound is usually shorter than kBlockFrames.
    block.frames = filled;
    if (filled == 0)
        return false;
    // New buffers are made only when none is spare, so a voice ends up with as many as its queue
    // has ever needed.
    if (v.freeBuffers.empty())
    {
        ALuint b = 0;
        alGenBuffers(1, &b);
        v.freeBuffers.push_back(b);
    }
    block.buffer = v.freeBuffers.back();
    v.freeBuffers.pop_back();
    // OpenAL copies the samples, so the scratch memory can serve the next block straight away.
    alBufferData(block.buffer, FloatFormatFor(channels), out,
                 static_cast<ALsizei>(static_cast<size_t>(filled * channels) * sizeof(float)), v.sound->m_Rate);
    alSourceQueueBuffers(v.source, 1, &block.buffer);
    return true;
}

// Opens the file of a user-file voice at its first feed; other voices are prepared from the start.
// It runs with the kit mutex held, on whichever thread is feeding. False means either "not yet" or
// "never", and dataEnded tells which.
bool KitSystem::PrepareVoice(Voice& v)
{
    if (v.prepared)
        return true;
    const Result r = v.decoder->Prepare();
    if (r == kErrNotReady)
        return false; // asked again at the next fill
    KitSound& s = *v.sound;
    const Decoder& d = *v.decoder;
    // The first voice to open the file fills in the sound's format, unless OpenAL has no format
    // for its channel count; the test below then ends the voice.
    if (r == kOK && s.m_FormatPending && FloatFormatFor(d.channels) != AL_NONE)
    {
        s.m_FormatPending = false;
        s.m_Type = d.type;
        s.m_Format = d.format;
        s.m_Bits = d.bits;
        s.m_Channels = d.channels;
        s.m_Rate = d.sampleRate;
        s.m_LengthFrames = std::max<int64_t>(0, d.declaredFrames);
        // The voice started with the unknown rate of 0. A positive frequency set by the caller in
        // the meantime is kept.
        if (v.frequency <= 0.0f)
            v.frequency = static_cast<float>(d.sampleRate);
    }
    // Each play opens the file anew, so its contents may have changed. Buffers and pitch depend on
    // the sound's channel count and rate, which must therefore still match.
    if (r != kOK || d.channels != s.m_Channels || d.sampleRate != s.m_Rate)
    {
        // Undecodable, or not the data the sound was made from.
        v.dataEnded = true;
        v.silenceLeft = 0;
        return false;
    }
    v.prepared = true;
    // Pitch depends on the rate, and placement and rolloff on the channel count, both of which may
    // have become known only just now.
    ApplySpatial(v);
    ApplyGain(v);
    return true;
}

// Takes back the buffers the source has played and queues new ones until enough is waiting. The
// argument is how many output frames may be mixed before the next feed.
void KitSystem::FeedVoice(Voice& v, int64_t outputFramesAhead)
{
    if (!v.inUse || !v.decoder || !PrepareVoice(v))
        return;
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !v.queued.empty())
    {
        ALuint b = 0;
        // Buffers come off in the order they were queued, so the front record describes the one
        // just removed.
        alSourceUnqueueBuffers(v.source, 1, &b);
        if (!v.queued.front().shared)
            v.freeBuffers.push_back(b);
        v.queued.pop_front();
    }
    ALint offset = 0;
    // The offset counts from the start of what is still queued, so it must be read after the
    // played buffers have been removed.
    alGetSourcei(v.source, AL_SAMPLE_OFFSET, &offset);
    int64_t remaining = -offset;
    for (const Block& b : v.queued)
        remaining += b.frames;
    // Source frames the renderer may need before the next feed, with room for
    // the resampler and the doppler shift on top of the base pitch.
    const double ratio = static_cast<double>(v.sound->m_Rate) / std::max(1, m_OutputRate);
    // Slower pitches are ignored, which only queues a little more than needed. The NaN of a pitch
    // never sent also ends up as 1.
    const double pitch = v.sent.pitch > 1.0f ? static_cast<double>(v.sent.pitch) : 1.0;
    // For 1024 output frames at 44100 Hz and a 22050 Hz sound at pitch 1, that is 512 + 4096 =
    // 4608 source frames.
    int64_t target = static_cast<int64_t>(static_cast<double>(outputFramesAhead) * ratio * pitch) + kBlockFrames;
    if ((v.sound->m_Mode & kModeCreateStream) && !v.sound->m_ReadCallback)
    {
        // Streams read ahead by the stream buffer size (bytes of 16-bit data);
        // live streams stay close to what their callback has just supplied.
        const int64_t frameBytes = int64_t(2) * v.sound->m_Channels;
        // With the default 64000 bytes a stereo stream keeps 64000 / 4 = 16000 frames waiting.
        target = std::max(target, static_cast<int64_t>(m_StreamBufferBytes) / frameBytes);
    }
    // The limit of 256 entries keeps a very short looping sample, queued whole for each round,
    // from adding records without end.
    while (remaining < target && (!v.dataEnded || v.silenceLeft > 0) && v.queued.size() < 256)
    {
        Block block;
        if (!FillBlock(v, block))
            break;
        remaining += block.frames;
        v.queued.push_back(block);
    }
}

// Tops up the started voices. Voices still held for unlockDSP are left out, because they take
// their start delay there and it must come ahead of any data.
void KitSystem::FeedAll(int64_t outputFramesAhead)
{
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.started || v.held)
            continue;
        // Noted beforehand, because FeedVoice may be what opens the file, and only that change
        // calls for action here.
        const bool waiting = !v.prepared;
        FeedVoice(v, outputFramesAhead);
        if (waiting && v.dataEnded && v.queued.empty())
            EndVoice(v); // its file never became decodable
        else if (waiting && v.prepared)
            ApplyPlayState(v); // opened at last: it starts now
    }
}

// Deals with sources that have stopped by themselves: finished voices are freed, and starved ones
// refilled if asked. Rendered outputs pass false, since each slice there is fed before it is
// mixed.
void KitSystem::ReapEnded(bool restartStarved)
{
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.alPlaying)
            continue;
        ALint state = AL_PLAYING;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            continue;
        // Data and start delay are both used up, so the stop is the real end of the sound.
        if (v.dataEnded && v.silenceLeft == 0)
        {
            EndVoice(v);
        }
        else if (restartStarved)
        {
            // The device outran the feeder: queue more and go on.
            v.alPlaying = false;
            FeedVoice(v, static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate));
            ApplyPlayState(v);
        }
    }
}

// Brings the source in line with ShouldPlay. It may end the voice when there is nothing to play,
// so callers must not assume afterwards that the voice is still in use.
void KitSystem::ApplyPlayState(Voice& v)
{
    const bool play = ShouldPlay(v);
    if (play && !v.alPlaying)
    {
        // Only at the very first start: a voice resumed after a pause must not wait out its delay
        // again.
        if (!v.begun)
            BeginFirstStart(v, Clock());
        // A device needs 0.1 s ahead, 4410 frames at 44100 Hz, until the streaming thread comes
        // round; a rendered output needs one slice. The source needs something queued before it is
        // told to play.
        FeedVoice(v, m_Output == kOutputAutodetect ? static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate)
                                                   : kRenderSlice);
        if (v.queued.empty())
        {
            if (!v.prepared && !v.dataEnded)
                return; // its file opens at a later fill, and it starts then
            EndVoice(v);
            return;
        }
        alSourcePlay(v.source);
        v.alPlaying = true;
    }
    else if (!play && v.alPlaying)
    {
        // A pause keeps the queue, so the voice later goes on from the same sample.
        alSourcePause(v.source);
        v.alPlaying = false;
    }
}

// Turns a start time on the kit's clock into silence ahead of the sound. It happens once per play;
// a time already past means starting at once.
void KitSystem::BeginFirstStart(Voice& v, uint64_t clock)
{
    v.begun = true;
    if (v.hasDelay && v.delayClock > clock && v.queued.empty())
    {
        // The delay is silence ahead of the first block, in the sound's own
        // frames at its base pitch.
        const double outFrames = static_cast<double>(v.delayClock - clock);
        // The silence passes through the source's pitch like the data. One second at 44100 Hz
        // output becomes 22050 frames for a 22050 Hz sound, or 44100 if that sound plays at double
        // speed. A pitch changed during the delay therefore changes the delay too.
        const double srcFrames =
            outFrames * static_cast<double>(v.sound->m_Rate) / std::max(1, m_OutputRate) * BasePitch(v);
        v.silenceLeft = static_cast<int64_t>(std::llround(srcFrames));
    }
    v.hasDelay = false;
}

// Multiplies the voice's volume, its chain of groups and the rolloff: 0.5 x 0.8 x 0.25 gives 0.1.
// Rolloff counts only for mono sounds, the same ones ApplySpatial positions.
void KitSystem::ApplyGain(Voice& v)
{
    float gain = v.volume * (v.group ? v.group->EffectiveVolume() : 1.0f);
    if (v.Is3D() && (v.mode & kMode3DCustomRolloff) && v.sound && v.sound->m_Channels == 1)
        gain *= v.rolloffGain;
    // Mute leaves the stored volume alone, so unmuting restores it.
    if (v.mute)
        gain = 0.0f;
    if (!(gain > 0.0f)) // negative and NaN alike
        gain = 0.0f;
    // Gains above 1 are allowed up to the device's limit.
    gain = std::min(gain, m_GainLimit);
    SendFloat(v.source, AL_GAIN, gain, v.sent.gain);
}

// Needed after a change to any group, as the group's volume is contained in the voices' gains.
void KitSystem::ReapplyAllGains()
{
    for (Voice& v : m_Voices)
        if (v.inUse)
            ApplyGain(v);
}

// Sends a voice's direction, cone and pitch. It reads the listener, the voice and the global
// doppler scale, so the setters that change a voice's own values call it, and update calls it for
// the rest.
void KitSystem::ApplySpatial(Voice& v)
{
    // Every voice is placed relative to the listener, by direction only:
    // attenuation is the kit's, so OpenAL only pans. OpenAL's space is
    // right-handed, so z turns over where a vector crosses.
    Vector pan2D{0.0f, 0.0f, -1.0f};
    if (v.pan != 0.0f)
    {
        // Full pan turns the sound by 90 degrees: 1 gives (1,0,0), hard right, and 0.5 gives about
        // (0.71,0,-0.71).
        const float panAngle = std::clamp(v.pan, -1.0f, 1.0f) * 1.57079633f;
        pan2D = {std::sin(panAngle), 0.0f, -std::cos(panAngle)};
    }
    Vector dir = pan2D;
    float dopplerPitch = 1.0f;
    // OpenAL places only mono sources; sounds with more channels keep their own layout and get
    // neither direction nor doppler.
    const bool positioned = v.Is3D() && v.sound && v.sound->m_Channels == 1;
    if (positioned)
    {
        const Listener& l = m_Listener;
        const Vector& forward = l.basisForward;
        const Vector& up = l.basisUp;
        const Vector& right = l.basisRight;
        const Vector rel = Sub(v.position, l.position);
        // The offset in the listener's own axes: x to the right, y up, and z pointing backwards,
        // as OpenAL has it.
        Vector heard{Dot(rel, right), Dot(rel, up), -Dot(rel, forward)};
        float dist = Length(heard);
        if (dist > 1e-6f)
        {
            heard = {heard.x / dist, heard.y / dist, heard.z / dist};
            const float level = std::clamp(v.panLevel, 0.0f, 1.0f);
            // A straight blend from the 2D pan at level 0 to the heard direction at level 1.
            Vector mixed{pan2D.x + (heard.x - pan2D.x) * level, pan2D.y + (heard.y - pan2D.y) * level,
                         pan2D.z + (heard.z - pan2D.z) * level};
            // The two can cancel out, as with a source straight behind at level 0.5; the heard
            // direction is used then.
            dir = Normalized(mixed, heard);
            // Doppler along the line from the source to the listener.
            const Vector toListener = Normalized(Sub(l.position, v.position), {0, 0, 0});
            const float s = m_DopplerScale * v.dopplerLevel;
            // Both speeds are measured along the line from source to listener: positive means the
            // listener is moving away and the source coming closer.
            const float vl = std::clamp(s * Dot(l.velocity, toListener), -kMaxProjectedSpeed, kMaxProjectedSpeed);
            const float vs = std::clamp(s * Dot(v.velocity, toListener), -kMaxProjectedSpeed, kMaxProjectedSpeed);
            // A source approaching a resting listener at 34 gives 340 / 306, about 1.11. With both
            // speeds limited to 306, the result stays between 34 / 646 and 646 / 34.
            dopplerPitch = (kSpeedOfSound - vl) / (kSpeedOfSound - vs);
        }
        else
        {
            // A source at the listener's own position has no direction. It falls back on the 2D
            // pan, or at full level on the zero vector, which favours no side.
            dir = v.panLevel < 1.0f ? pan2D : Vector{0, 0, 0};
        }
        const Vector cone = v.coneOrientation;
        const Vector coneHeard{Dot(cone, right), Dot(cone, up), -Dot(cone, forward)};
        // The cone points in the same listener axes as the position; otherwise its angle would be
        // measured against the wrong line.
        SendVector(v.source, AL_DIRECTION, coneHeard, v.sent.direction);
        SendFloat(v.source, AL_CONE_INNER_ANGLE, v.coneInside, v.sent.inner);
        SendFloat(v.source, AL_CONE_OUTER_ANGLE, v.coneOutside, v.sent.outer);
        SendFloat(v.source, AL_CONE_OUTER_GAIN, v.coneOutsideVolume, v.sent.outerGain);
    }
    else
    {
        // A zero direction makes the source radiate evenly, which also switches off a cone from an
        // earlier 3D placement.
        SendVector(v.source, AL_DIRECTION, Vector{0, 0, 0}, v.sent.direction);
    }
    SendVector(v.source, AL_POSITION, dir, v.sent.position);
    const float pitch = BasePitch(v) * dopplerPitch;
    // OpenAL does not accept a pitch of zero or below. ShouldPlay holds such a voice, so the old
    // pitch can stay.
    if (pitch > 0.0f)
        SendFloat(v.source, AL_PITCH, pitch, v.sent.pitch);
}

// Asks the engine's callback for the voice's gain at its distance and stores it; ApplyGain must
// follow for it to be heard. Voices without custom rolloff keep their old value.
void KitSystem::UpdateRolloff(uint32_t index)
{
    Voice& v = m_Voices[index];
    if (!v.Is3D() || !(v.mode & kMode3DCustomRolloff) || !m_Rolloff)
        return;
    const float distance = Length(Sub(v.position, m_Listener.position));
    // Remembered because the callback can stop this voice, or stop it and start another in the
    // same slot. Writing the gain then would change the wrong sound.
    const uint32_t generation = v.generation;
    float gain = m_Rolloff(HandleOf(index), distance);
    if (!v.inUse || v.generation != generation) // the callback stopped it
        return;
    v.rolloffGain = gain; // ApplyGain turns negative and NaN gains into silence
}

// Time in output frames, the unit of start delays. For a device it comes from the mixer's own
// nanosecond clock: 2 s at 44100 Hz read as 88200. Other outputs count the frames rendered so far.
uint64_t KitSystem::Clock()
{
    if (m_Output == kOutputAutodetect && m_Device)
    {
        ALCint64SOFT ns = 0;
        alcGetInteger64vSOFT(m_Device, ALC_DEVICE_CLOCK_SOFT, 1, &ns);
        return static_cast<uint64_t>(static_cast<double>(ns) * m_OutputRate / 1e9);
    }
    return m_FramesRendered;
}

// Picks a voice, resets it and gives it a decoder for the sound. Without paused it also starts,
// unless the DSP lock holds it back. The channel argument may be null for a sound nobody needs to
// control.
Result KitSystem::playSound(int channelIndex, Sound* sound, bool paused, Channel* channel)
{
    if (channel)
        *channel = Channel();
    if (!sound)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    auto* s = static_cast<KitSound*>(sound);
    // Tested by address against the list, so a sound already released is refused without being
    // read.
    if (std::find(m_Sounds.begin(), m_Sounds.end(), s) == m_Sounds.end())
        return kErrInvalidHandle;
    Voice* pick = nullptr;
    // A valid index is taken even if that voice is busy; any other index means "find one".
    if (channelIndex >= 0 && static_cast<size_t>(channelIndex) < m_Voices.size())
        pick = &m_Voices[static_cast<size_t>(channelIndex)];
    for (size_t i = 0; !pick && i < m_Voices.size(); ++i)
        if (!m_Voices[i].inUse)
            pick = &m_Voices[i];
    if (!pick)
    {
        // Take the least important voice (highest priority number, then the
        // oldest), unless it is more important than the new channel.
        for (Voice& v : m_Voices)
            if (!pick || v.priority > pick->priority ||
                (v.priority == pick->priority && v.startOrder < pick->startOrder))
                pick = &v;
        // The voice found has the highest priority number of all. Below 128, everything playing
        // matters more than a new channel, which begins at 128; at exactly 128 the oldest gives
        // way.
        if (!pick || pick->priority < kDefaultPriority)
            return kErrChannelAlloc;
    }
    // Makes the old sound's handles stale and returns its buffers before the slot is reset.
    if (pick->inUse)
        EndVoice(*pick);
    Voice& v = *pick;
    const ALuint source = v.source;
    const uint32_t generation = v.generation;
    std::vector<ALuint> buffers = std::move(v.freeBuffers);
    // Puts every setting back to its default, so nothing of the previous sound carries over. The
    // source, the generation and the spare buffers are saved around it.
    v = Voice();
    v.source = source;
    v.generation = generation;
    v.freeBuffers = std::move(buffers);
    v.inUse = true;
    v.sound = s;
    v.mode = s->m_Mode;
    v.frequency = static_cast<float>(s->m_Rate);
    v.group = m_Master;
    v.startOrder = ++m_StartCounter;
    // Only user files can have an unknown format here; the others were examined by createSound.
    v.prepared = !s->IsUserFile();
    if (s->m_ReadCallback)
        v.decoder = MakeLiveDecoder(s, s->m_ReadCallback, s->m_Format, s->m_Channels, s->m_Rate, s->m_DecodeBufferSize);
    else if (s->IsUserFile())
        v.decoder = MakeUserFileDecoder(s->m_UserFile, s->m_Request);
    else if (s->m_Decoded)
        v.decoder = MakeSampleDecoder(s->m_Samples, s->m_Channels, s->m_Rate);
    else if (OpenDecoder(s->m_Source, s->m_Request, &v.decoder) != kOK)
    {
        // Ends the half-made voice, which also makes the slot free again.
        EndVoice(v);
        return kErrFormat;
    }
    // Looping is done by queueing the sound again; OpenAL's own looping would repeat the whole
    // queue and never release a buffer.
    alSourcei(v.source, AL_LOOPING, AL_FALSE);
    ApplySpatial(v);
    ApplyGain(v);
    ApplyFilters(v);
    const uint32_t index = static_cast<uint32_t>(&v - m_Voices.data());
    // Filled in before the start, which may already end the voice; the handle is then merely
    // stale.
    if (channel)
        *channel = HandleOf(index);
    // A voice made paused has not been started, so the feeder passes it over until
    // channelSetPaused starts it.
    if (!paused)
    {
        v.started = true;
        if (m_Locked)
            v.held = true; // started by unlockDSP
        else
            ApplyPlayState(v);
    }
    return kOK;
}

// ---------------------------------------------------------------------------
// Clock, lock and update

Result KitSystem::lockDSP()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // Locks do not nest: a second lock changes nothing, and the first unlock ends it.
    if (!m_Locked)
        alDeferUpdatesSOFT();
    m_Locked = true;
    return kOK;
}

// The 64-bit clock in two halves, the same form in which channelSetDelay takes a start time.
Result KitSystem::getDSPClock(unsigned int* high, unsigned int* low)
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    const uint64_t clock = Clock();
    if (high)
        *high = static_cast<unsigned int>(clock >> 32);
    if (low)
        *low = static_cast<unsigned int>(clock & 0xffffffffu);
    return kOK;
}

Result KitSystem::unlockDSP()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // An unlock without a lock does nothing.
    if (!m_Locked)
        return kOK;
    m_Locked = false;
    // Every start held meanwhile goes in one call: separate plays could
    // straddle a mixer update, and 1.19 applies a play at once even while
    // updates are deferred.
    const uint64_t clock = Clock();
    // The single clock reading above serves all held voices, so equal start times give them equal
    // silence.
    std::vector<ALuint> starts;
    for (Voice& v : m_Voices)
    {
        if (!v.inUse || !v.held)
            continue;
        v.held = false;
        // The voice may have been paused since it was held, or given a frequency at which it
        // cannot play.
        if (!ShouldPlay(v) || v.alPlaying)
            continue;
        if (!v.begun)
            BeginFirstStart(v, clock);
        // Queues must be filled before the common start, as a source with an empty queue would
        // stop at once.
        FeedVoice(v, m_Output == kOutputAutodetect ? static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate)
                                                   : kRenderSlice);
        if (v.queued.empty())
        {
            if (!v.prepared && !v.dataEnded)
                continue; // started by a later fill
            EndVoice(v);
            continue;
        }
        starts.push_back(v.source);
        v.alPlaying = true;
    }
    // Starts all of them within the same mixer update, so sounds meant to begin together stay
    // aligned to the sample.
    if (!starts.empty())
        alSourcePlayv(static_cast<ALsizei>(starts.size()), starts.data());
    // Lets the mixer see the property changes deferred since lockDSP.
    alProcessUpdatesSOFT();
    return kOK;
}

// The real rate of the open output. Before init a loopback output answers with the rate it was
// asked to use.
Result KitSystem::getSoftwareFormat(int* sampleRate)
{
    if (!sampleRate)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    *sampleRate = m_Output == kOutputLoopback && !m_Initialized ? m_LoopbackRate : m_OutputRate;
    return kOK;
}

// Renders in slices, feeding before and reaping after each: 2500 frames go as 1024, 1024 and 452.
// The buffer must hold frames times the output's channel count.
void KitSystem::RenderSlices(float* buffer, unsigned int frames)
{
    while (frames > 0)
    {
        const unsigned slice = std::min(frames, kRenderSlice);
        FeedAll(slice);
        alcRenderSamplesSOFT(m_Device, buffer, static_cast<ALCsizei>(slice));
        // Advances the kit's clock, which start delays are measured against.
        m_FramesRendered += slice;
        buffer += static_cast<size_t>(slice) * static_cast<size_t>(m_OutputChannels);
        frames -= slice;
        // Frees finished voices between slices, without restarting any.
        ReapEnded(false);
    }
}

// Pulls audio out of a loopback output; time passes there only through this call. The caller
// provides room for all channels of the loopback layout.
Result KitSystem::renderLoopback(float* buffer, unsigned int frames)
{
    if (!buffer)
        return kErrInvalidParam;
    MutexLocker lock(m_Mutex);
    if (!m_Initialized || m_Output != kOutputLoopback)
        return kErrUninitialized;
    RenderSlices(buffer, frames);
    return kOK;
}

// Sets a flag only. The next update reports it like a real loss, and setDriver then moves the
// output and clears it.
Result KitSystem::simulateDeviceLoss()
{
    MutexLocker lock(m_Mutex);
    m_SimulatedLoss = true;
    return kOK;
}

// The per-frame step: places the voices, drives the no-sound output or helps the device's feeder,
// and reports a lost device.
Result KitSystem::update()
{
    MutexLocker lock(m_Mutex);
    if (!m_Initialized)
        return kErrUninitialized;
    // 3D work on the calling thread: rolloff gains, panning and doppler, all
    // handed to the mixer at once.
    if (!m_Locked)
        alDeferUpdatesSOFT();
    for (uint32_t i = 0; i < m_Voices.size(); ++i)
    {
        Voice& v = m_Voices[i];
        if (!v.inUse)
            continue;
        // The callback may stop the voice, hence the second look at inUse before going on.
        UpdateRolloff(i);
        if (!v.inUse)
            continue;
        ApplySpatial(v);
        ApplyGain(v);
    }
    UpdateReverbGains();
    // Left to unlockDSP while the lock is on, or changes meant to arrive together would get
    // through early.
    if (!m_Locked)
        alProcessUpdatesSOFT();
    if (m_Output == kOutputNoSound)
    {
        // Render what the engine clock says has passed, counted from the
        // total so that no frame is lost to rounding.
        const double elapsed = GetTimeSinceStartup() - m_ClockOrigin;
        // 1.5 s at 44100 Hz gives a total of 66150 frames, and whatever is missing up to that is
        // rendered now.
        const auto total = static_cast<uint64_t>(std::llround(std::max(0.0, elapsed) * m_OutputRate));
        if (total > m_FramesRendered)
        {
            uint64_t frames = total - m_FramesRendered;
            while (frames > 0)
            {
                const unsigned slice = static_cast<unsigned>(std::min<uint64_t>(frames, kRenderSlice));
                // Two floats a frame, as the no-sound output is always stereo.
                m_DiscardBuffer.resize(static_cast<size_t>(slice) * 2);
                RenderSlices(m_DiscardBuffer.data(), slice);
                if (m_Capture)
                    sf_writef_float(m_Capture, m_DiscardBuffer.data(), slice);
                frames -= slice;
            }
        }
    }
    else if (m_Output == kOutputAutodetect)
    {
        // Feeds here as well as on the streaming thread; the kit mutex keeps the two from
        // overlapping.
        FeedAll(static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate));
        ReapEnded(true);
    }
    bool lost = m_SimulatedLoss;
    // Asks a real device whether it is still connected, unless a loss is being simulated.
    if (!lost && m_Output == kOutputAutodetect && m_Device)
    {
        ALCint connected = ALC_TRUE;
        alcGetIntegerv(m_Device, ALC_CONNECTED, 1, &connected);
        lost = connected == ALC_FALSE;
    }
    // Told once; the flag stays set until setDriver has moved the output.
    if (lost && !m_LossReported)
    {
        m_LossReported = true;
        if (m_Callback)
            m_Callback(this, kSystemCallbackDeviceListChanged, nullptr, nullptr);
    }
    return kOK;
}

// ---------------------------------------------------------------------------
// The streaming thread of a device output

void KitSystem::StartFeederThread()
{
    // Cleared before the thread exists, so the thread cannot see the flag of a former stop. No
    // streaming thread may be running when this is called.
    m_StopFeeder = false;
    m_Feeder = std::thread([this] { FeederLoop(); });
}

// Returns only when the thread has finished. The caller must not hold the kit mutex, which the
// thread may need to complete its round. Outputs without a thread return at once.
void KitSystem::StopFeederThread()
{
    if (!m_Feeder.joinable())
        return;
    {
        // The flag is set under the wait's own mutex, so it cannot slip in between the thread's
        // test and its sleep and leave the wake-up unnoticed.
        std::lock_guard<std::mutex> wake(m_WakeMutex);
        m_StopFeeder = true;
    }
    m_Wake.notify_all();
    m_Feeder.join();
}

void KitSystem::FeederLoop()
{
    // Paced by the device's real mixing, not by the engine clock: the queues
    // must stay ahead of a mixer that runs in real time.
    for (;;)
    {
        {
            std::unique_lock<std::mutex> wake(m_WakeMutex);
            // Comes round about every 10 ms against a read-ahead of 100 ms, so a few late rounds
            // do not leave the device without data.
            m_Wake.wait_for(wake, std::chrono::milliseconds(10), [this] { return m_StopFeeder.load(); });
            if (m_StopFeeder)
                return;
        }
        // Taken only after the wake mutex has been released; the two are never held together here.
        MutexLocker lock(m_Mutex);
        if (!m_Initialized)
            continue;
        FeedAll(static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate));
        ReapEnded(true);
    }
}

// ---------------------------------------------------------------------------
// Shutdown

void KitSystem::Shutdown()
{
    // Before the kit mutex is taken, because the thread must be able to finish its round.
    StopFeederThread();
    MutexLocker lock(m_Mutex);
    for (Voice& v : m_Voices)
        if (v.inUse)
            EndVoice(v);
    // Has to come before sounds, units and reverbs are deleted, since it goes through their lists
    // to free their OpenAL objects.
    CloseOutput();
    CloseCapture();
    m_Voices.clear();
    // Whatever the engine has not released is deleted here, so pointers to sounds, units, reverbs
    // and groups from before are dead afterwards.
    for (KitSound* s : m_Sounds)
        delete s;
    m_Sounds.clear();
    for (KitDSP* d : m_DSPs)
        delete d;
    m_DSPs.clear();
    for (KitReverb* r : m_Reverbs)
        delete r;
    m_Reverbs.clear();
    for (KitChannelGroup* g : m_Groups)
        delete g;
    m_Groups.clear();
    m_Master = nullptr;
    m_Initialized = false;
    // Lets getNumDrivers look for a device again.
    m_DriverProbed = false;
}

// Leaves the system object alive; it can be given another output and initialised again.
Result KitSystem::close()
{
    Shutdown();
    return kOK;
}

// Shuts down through the destructor. The system pointer, and with it every channel handle, must
// not be used afterwards.
Result KitSystem::release()
{
    delete this;
    return kOK;
}

// ---------------------------------------------------------------------------
// Channel operations

#define VELTO_RESOLVE(c)                                                                                               \
    MutexLocker lock(m_Mutex);                                                                                         \
    Voice* v = Resolve(c);                                                                                             \
    if (!v)                                                                                                            \
        return kErrInvalidHandle;

// The first unpause is also the start of a voice that was made paused. Under the DSP lock a voice
// not yet playing is only marked, so that it begins together with the others; pausing takes effect
// at once even then.
Result KitSystem::channelSetPaused(const Channel& c, bool paused)
{
    VELTO_RESOLVE(c)
    v->paused = paused;
    if (!paused)
    {
        v->started = true;
        if (m_Locked && !v->alPlaying)
        {
            v->held = true; // started by unlockDSP
            return kOK;
        }
    }
    // May end the voice if it has nothing to play; the call still succeeds, and the handle is
    // stale.
    ApplyPlayState(*v);
    return kOK;
}

Result KitSystem::channelGetPaused(const Channel& c, bool* paused)
{
    VELTO_RESOLVE(c)
    if (!paused)
        return kErrInvalidParam;
    *paused = v->paused;
    return kOK;
}

// A voice counts as playing for as long as it is in use, paused or not yet started included. A
// finished one answers false together with kErrInvalidHandle, so callers should look at the value
// too.
Result KitSystem::channelIsPlaying(const Channel& c, bool* playing)
{
    if (!playing)
        return kErrInvalidParam;
    *playing = false;
    VELTO_RESOLVE(c)
    *playing = true;
    return kOK;
}

// The voice is free at once, and this handle and its copies go stale.
Result KitSystem::channelStop(const Channel& c)
{
    VELTO_RESOLVE(c)
    EndVoice(*v);
    return kOK;
}

// Sets the clock time of the first start, so it has to be given before the voice begins, usually
// on a channel made paused. The halves are joined again: high 1 and low 0 mean 4294967296.
Result KitSystem::channelSetDelay(const Channel& c, int type, unsigned int high, unsigned int low)
{
    VELTO_RESOLVE(c)
    if (type != kDelayDSPClockStart)
        return kErrInvalidParam;
    v->hasDelay = true;
    v->delayClock = (static_cast<uint64_t>(high) << 32) | low;
    return kOK;
}

// Jumps to a place in the sound; 500 ms at 44100 Hz is frame 22050. Positions past the end are
// refused where the length is known.
Result KitSystem::channelSetPosition(const Channel& c, unsigned int position, unsigned int unit)
{
    VELTO_RESOLVE(c)
    int64_t frame = 0;
    if (unit == kTimeUnitPCM)
        frame = position;
    else if (unit == kTimeUnitMS)
        frame = static_cast<int64_t>(position) * v->sound->m_Rate / 1000;
    else
        return kErrInvalidParam;
    if (v->sound->m_LengthFrames > 0 && frame >= v->sound->m_LengthFrames)
        return kErrInvalidParam;
    // Tried before the queue is thrown away, so a failed seek leaves the voice playing as it was.
    if (!v->decoder->Seek(frame))
        return kErrFileCouldNotSeek;
    // Noted now, because FlushQueue clears it.
    const bool wasPlaying = v->alPlaying;
    FlushQueue(*v);
    v->cursor = frame;
    // A voice that had already read to its end can go on from the new place.
    v->dataEnded = false;
    if (wasPlaying)
        ApplyPlayState(*v);
    return kOK;
}

// Reports what is being heard, not how far the feeder has read: it finds the block being played
// and converts its offset to a frame of the sound.
Result KitSystem::channelGetPosition(const Channel& c, unsigned int* position, unsigned int unit)
{
    VELTO_RESOLVE(c)
    if (!position)
        return kErrInvalidParam;
    int64_t frame = v->cursor;
    if (!v->queued.empty())
    {
        ALint offset = 0;
        alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
        // The first block not yet played through.
        ALint processed = 0;
        alGetSourcei(v->source, AL_BUFFERS_PROCESSED, &processed);
        // Kept inside the queue: when every block has been played, the last one is used.
        size_t index = std::min(static_cast<size_t>(std::max(0, processed)), v->queued.size() - 1);
        int64_t into = offset;
        for (size_t i = 0; i < index; ++i)
            into -= v->queued[i].frames;
        const Block& b = v->queued[index];
        // With two blocks of 4096 frames, one of them played, and an offset of 5000, this is 4096
        // + 904 = 5000. During the start delay the position stays at the block's first data frame.
        frame = b.dataStart + std::max<int64_t>(0, into - b.silence);
        // A block of a looping sound may run past the end and go on from the start, so the sum is
        // wrapped into the sound's length.
        if (v->Loops() && v->sound->m_LengthFrames > 0)
            frame %= v->sound->m_LengthFrames;
    }
    if (unit == kTimeUnitPCM)
        *position = static_cast<unsigned int>(frame);
    else if (unit == kTimeUnitMS)
        *position = static_cast<unsigned int>(frame * 1000 / std::max(1, v->sound->m_Rate));
    else
        return kErrInvalidParam;
    return kOK;
}

// The kit only stores the pointer and drops it when the voice ends; what it points to stays the
// caller's.
Result KitSystem::channelSetUserData(const Channel& c, void* data)
{
    VELTO_RESOLVE(c)
    v->userData = data;
    return kOK;
}

Result KitSystem::channelGetUserData(const Channel& c, void** data)
{
    VELTO_RESOLVE(c)
    if (!data)
        return kErrInvalidParam;
    *data = v->userData;
    return kOK;
}

// Changes this voice only, not its sound. Gain is updated too, because rolloff applies only in 3D.
// A new loop setting counts from the next block queued; what is queued already plays as it was.
Result KitSystem::channelSetMode(const Channel& c, unsigned int mode)
{
    VELTO_RESOLVE(c)
    const unsigned loopBits = kModeLoopOff | kModeLoopNormal;
    if (mode & loopBits)
        v->mode = (v->mode & ~loopBits) | (mode & loopBits);
    const unsigned dimBits = kMode2D | kMode3D;
    if (mode & dimBits)
        v->mode = (v->mode & ~dimBits) | (mode & dimBits);
    ApplySpatial(*v);
    ApplyGain(*v);
    return kOK;
}

// Volumes above 1 are kept, and a negative one is silent. The getter returns the volume as set,
// without groups or rolloff.
Result KitSystem::channelSetVolume(const Channel& c, float volume)
{
    VELTO_RESOLVE(c)
    if (!Finite(volume))
        return kErrInvalidParam;
    v->volume = volume;
    ApplyGain(*v);
    return kOK;
}

Result KitSystem::channelGetVolume(const Channel& c, float* volume)
{
    VELTO_RESOLVE(c)
    if (!volume)
        return kErrInvalidParam;
    *volume = v->volume;
    return kOK;
}

// Sets speed and pitch together, through the ratio to the sound's own rate.
Result KitSystem::channelSetFrequency(const Channel& c, float frequency)
{
    VELTO_RESOLVE(c)
    if (!Finite(frequency))
        return kErrInvalidParam;
    v->frequency = frequency;
    // OpenAL cannot play backwards: a negative (or zero) frequency holds the
    // voice silent where it is.
    ApplySpatial(*v);
    // Under the DSP lock a silent voice is not started from here; one that is playing can still be
    // held.
    if (!m_Locked || v->alPlaying)
        ApplyPlayState(*v);
    return kOK;
}

Result KitSystem::channelGetFrequency(const Channel& c, float* frequency)
{
    VELTO_RESOLVE(c)
    if (!frequency)
        return kErrInvalidParam;
    *frequency = v->frequency;
    return kOK;
}

// Stored after limiting, so the getter returns the limited value. For a positioned voice the pan
// matters only as far as its pan level leaves room for it.
Result KitSystem::channelSetPan(const Channel& c, float pan)
{
    VELTO_RESOLVE(c)
    if (!Finite(pan))
        return kErrInvalidParam;
    v->pan = std::clamp(pan, -1.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelGetPan(const Channel& c, float* pan)
{
    VELTO_RESOLVE(c)
    if (!pan)
        return kErrInvalidParam;
    *pan = v->pan;
    return kOK;
}

// Kept beside the volume, so setting the volume while muted works and is heard after unmuting.
Result KitSystem::channelSetMute(const Channel& c, bool mute)
{
    VELTO_RESOLVE(c)
    v->mute = mute;
    ApplyGain(*v);
    return kOK;
}

Result KitSystem::channelGetMute(const Channel& c, bool* mute)
{
    VELTO_RESOLVE(c)
    if (!mute)
        return kErrInvalidParam;
    *mute = v->mute;
    return kOK;
}

// 0 is the most important and 256 the least. It counts only when a later playSound finds no free
// voice.
Result KitSystem::channelSetPriority(const Channel& c, int priority)
{
    VELTO_RESOLVE(c)
    if (priority < 0 || priority > 256)
        return kErrInvalidParam;
    v->priority = priority;
    return kOK;
}

Result KitSystem::channelGetPriority(const Channel& c, int* priority)
{
    VELTO_RESOLVE(c)
    if (!priority)
        return kErrInvalidParam;
    *priority = v->priority;
    return kOK;
}

// Kept for the getter; the gain over distance comes from the rolloff callback.
Result KitSystem::channelSet3DMinMaxDistance(const Channel& c, float minDistance, float maxDistance)
{
    VELTO_RESOLVE(c)
    if (!Finite(minDistance) || !Finite(maxDistance))
        return kErrInvalidParam;
    v->minDistance = minDistance;
    v->maxDistance = maxDistance;
    return kOK;
}

Result KitSystem::channelGet3DMinMaxDistance(const Channel& c, float* minDistance, float* maxDistance)
{
    VELTO_RESOLVE(c)
    if (minDistance)
        *minDistance = v->minDistance;
    if (maxDistance)
        *maxDistance = v->maxDistance;
    return kOK;
}

// Multiplies the global doppler scale for this voice; 0 switches its shift off.
Result KitSystem::channelSet3DDopplerLevel(const Channel& c, float level)
{
    VELTO_RESOLVE(c)
    if (!Finite(level))
        return kErrInvalidParam;
    v->dopplerLevel = level;
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelGet3DDopplerLevel(const Channel& c, float* level)
{
    VELTO_RESOLVE(c)
    if (!level)
        return kErrInvalidParam;
    *level = v->dopplerLevel;
    return kOK;
}

// Angles are limited to 0 to 360, and the outer one is never smaller than the inner: inside 90
// with outside 45 is stored as 90 and 90.
Result KitSystem::channelSet3DConeSettings(const Channel& c, float insideAngle, float outsideAngle, float outsideVolume)
{
    VELTO_RESOLVE(c)
    if (!Finite(insideAngle) || !Finite(outsideAngle) || !Finite(outsideVolume))
        return kErrInvalidParam;
    v->coneInside = std::clamp(insideAngle, 0.0f, 360.0f);
    v->coneOutside = std::clamp(outsideAngle, v->coneInside, 360.0f);
    v->coneOutsideVolume = std::clamp(outsideVolume, 0.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelGet3DConeSettings(const Channel& c, float* insideAngle, float* outsideAngle,
                                           float* outsideVolume)
{
    VELTO_RESOLVE(c)
    if (insideAngle)
        *insideAngle = v->coneInside;
    if (outsideAngle)
        *outsideAngle = v->coneOutside;
    if (outsideVolume)
        *outsideVolume = v->coneOutsideVolume;
    return kOK;
}

// A direction in world space; ApplySpatial turns it into the listener's axes each time, so it need
// not be set again when the listener moves.
Result KitSystem::channelSet3DConeOrientation(const Channel& c, const Vector* orientation)
{
    VELTO_RESOLVE(c)
    if (!orientation || !Finite(orientation))
        return kErrInvalidParam;
    v->coneOrientation = *orientation;
    ApplySpatial(*v);
    return kOK;
}

// Moves the voice; a null argument keeps the old value. Rolloff, direction and doppler follow at
// once instead of waiting for update.
Result KitSystem::channelSet3DAttributes(const Channel& c, const Vector* position, const Vector* velocity)
{
    VELTO_RESOLVE(c)
    if (!Finite(position) || !Finite(velocity))
        return kErrInvalidParam;
    if (position)
        v->position = *position;
    if (velocity)
        v->velocity = *velocity;
    UpdateRolloff(c.GetVoice());
    // The rolloff callback may have stopped the voice. The attributes were accepted, so this is no
    // error, but the slot must not be touched any more.
    if (!v->inUse || v->generation != c.GetGeneration())
        return kOK;
    ApplySpatial(*v);
    ApplyGain(*v);
    return kOK;
}

// From 0, the 2D pan alone, to 1, the full 3D direction; limited to that range.
Result KitSystem::channelSet3DPanLevel(const Channel& c, float level)
{
    VELTO_RESOLVE(c)
    if (!Finite(level))
        return kErrInvalidParam;
    v->panLevel = std::clamp(level, 0.0f, 1.0f);
    ApplySpatial(*v);
    return kOK;
}

Result KitSystem::channelSet3DSpread(const Channel& c, float angle)
{
    VELTO_RESOLVE(c)
    if (!Finite(angle))
        return kErrInvalidParam;
    // Kept and read back; OpenAL Soft 1.19 cannot render spread.
    v->spread = angle;
    return kOK;
}

Result KitSystem::channelGet3DSpread(const Channel& c, float* angle)
{
    VELTO_RESOLVE(c)
    if (!angle)
        return kErrInvalidParam;
    *angle = v->spread;
    return kOK;
}

// A null group means the master. Another group is looked up by address, so one already released is
// refused and never read.
Result KitSystem::channelSetChannelGroup(const Channel& c, ChannelGroup* group)
{
    VELTO_RESOLVE(c)
    KitChannelGroup* g = GroupOf(group);
    if (std::find(m_Groups.begin(), m_Groups.end(), g) == m_Groups.end())
        return kErrInvalidHandle;
    v->group = g;
    // The new chain of groups brings different volumes and different units.
    ApplyGain(*v);
    ApplyFilters(*v);
    return kOK;
}

#undef VELTO_RESOLVE

} // namespace

// ---------------------------------------------------------------------------

const char* GetErrorText(Result result)
{
    switch (result)
    {
    case kOK: return "No errors.";
    case kErrFileCouldNotSeek: return "Media file could not be seeked.";
    case kErrFileEOF: return "End of file unexpectedly reached while trying to read essential data (truncated data?).";
    case kErrFormat: return "Unsupported file or audio format.";
    case kErrInvalidHandle: return "An invalid object handle was used.";
    case kErrInvalidParam: return "An invalid parameter was passed to this function.";
    case kErrNotReady: return "Operation could not be performed because specified sound is not ready.";
    case kErrChannelAlloc: return "No free channel: every channel is playing something at least as important.";
    // The pointer leads into this thread's own text and holds until its next device failure; copy
    // it if it must last longer.
    case kErrOutputDevice: return t_DeviceErrorText.empty() ? "Output device failure." : t_DeviceErrorText.c_str();
    case kErrTooLarge: return "The decoded sound is larger than a sound may be.";
    case kErrFileNotFound: return "File not found.";
    case kErrUninitialized: return "The sound system is not initialized.";
    default: return "Unknown sound kit error.";
    }
}

// The caller owns the system and ends it with release. Nothing is opened here; init does that, or
// getNumDrivers when it probes for a device.
Result System_Create(System** system)
{
    if (!system)
        return kErrInvalidParam;
    *system = new KitSystem();
    return kOK;
}

// Accepts any level and does nothing with it.
Result Debug_SetLevel(unsigned int /*level*/)
{
    return kOK;
}

// Null or an empty path turns capturing off. Call it before System_Create, because a system reads
// the path when it is made.
void SetNoSoundCaptureFile(const char* path)
{
    std::lock_guard<std::mutex> lock(g_CaptureMutex);
    g_CapturePath = path ? path : "";
}

float CentrePanGain()
{
    // OpenAL Soft 1.19's stereo panning (pan-pot encoding) of a mono source
    // straight ahead; hard left and right give 1 on their side.
    return 0.595662f;
}

// Channel handles forward to their system.
#define VELTO_FORWARD(call)                                                                                            \
    if (!m_System)                                                                                                     \
        return kErrInvalidHandle;                                                                                      \
    return m_System->call;

// A default handle belongs to no system and answers kErrInvalidHandle without locking anything.
// Any other handle passes itself on, and its system decides under the kit mutex whether it is
// still current. The system must outlive the handle's use.
Result Channel::setPaused(bool paused){
    VELTO_FORWARD(channelSetPaused(*this, paused))} Result Channel::getPaused(bool* paused){
    VELTO_FORWARD(channelGetPaused(*this, paused))} Result Channel::isPlaying(bool* playing)
{
    // Written before the forward, which returns early for a handle without a system, so the caller
    // reads false in that case too.
    if (playing)
        *playing = false;
    VELTO_FORWARD(channelIsPlaying(*this, playing))
}
Result Channel::stop(){VELTO_FORWARD(channelStop(*this))} Result Channel::setDelay(int type, unsigned int high,
                                                                                   unsigned int low){
    VELTO_FORWARD(channelSetDelay(*this, type, high, low))} Result Channel::setPosition(unsigned int position,
                                                                                        unsigned int unit){
    VELTO_FORWARD(channelSetPosition(*this, position, unit))} Result Channel::getPosition(unsigned int* position,
                                                                                          unsigned int unit){
    VELTO_FORWARD(channelGetPosition(*this, position, unit))} Result Channel::setUserData(void* data){
    VELTO_FORWARD(channelSetUserData(*this, data))} Result Channel::getUserData(void** data){
    VELTO_FORWARD(channelGetUserData(*this, data))} Result Channel::setMode(unsigned int mode){
    VELTO_FORWARD(channelSetMode(*this, mode))} Result Channel::setVolume(float volume){
    VELTO_FORWARD(channelSetVolume(*this, volume))} Result Channel::getVolume(float* volume){
    VELTO_FORWARD(channelGetVolume(*this, volume))} Result Channel::setFrequency(float frequency){
    VELTO_FORWARD(channelSetFrequency(*this, frequency))} Result Channel::getFrequency(float* frequency){
    VELTO_FORWARD(channelGetFrequency(*this, frequency))} Result Channel::setPan(float pan){
    VELTO_FORWARD(channelSetPan(*this, pan))} Result Channel::getPan(float* pan){
    VELTO_FORWARD(channelGetPan(*this, pan))} Result Channel::setMute(bool mute){
    VELTO_FORWARD(channelSetMute(*this, mute))} Result Channel::getMute(bool* mute){
    VELTO_FORWARD(channelGetMute(*this, mute))} Result Channel::setPriority(int priority){
    VELTO_FORWARD(channelSetPriority(*this, priority))} Result Channel::getPriority(int* priority){
    VELTO_FORWARD(channelGetPriority(*this, priority))} Result Channel::set3DMinMaxDistance(float minDistance,
                                                                                            float maxDistance){
    VELTO_FORWARD(channelSet3DMinMaxDistance(*this, minDistance,
                                             maxDistance))} Result Channel::get3DMinMaxDistance(float* minDistance,
                                                                                                float* maxDistance){
    VELTO_FORWARD(channelGet3DMinMaxDistance(*this, minDistance,
                                             maxDistance))} Result Channel::set3DDopplerLevel(float level){
    VELTO_FORWARD(channelSet3DDopplerLevel(*this, level))} Result Channel::get3DDopplerLevel(float* level){
    VELTO_FORWARD(channelGet3DDopplerLevel(*this, level))} Result Channel::set3DConeSettings(float insideAngle,
                                                                                             float outsideAngle,
                                                                                             float outsideVolume){
    VELTO_FORWARD(channelSet3DConeSettings(*this, insideAngle, outsideAngle, outsideVolume))} Result
    Channel::get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume){
        VELTO_FORWARD(channelGet3DConeSettings(*this, insideAngle, outsideAngle, outsideVolume))} Result
    Channel::set3DConeOrientation(const Vector* orientation){VELTO_FORWARD(channelSet3DConeOrientation(
        *this, orientation))} Result Channel::set3DAttributes(const Vector* position, const Vector* velocity){
        VELTO_FORWARD(channelSet3DAttributes(*this, position, velocity))} Result Channel::set3DPanLevel(float level){
        VELTO_FORWARD(channelSet3DPanLevel(*this, level))} Result Channel::set3DSpread(float angle){
        VELTO_FORWARD(channelSet3DSpread(*this, angle))} Result Channel::get3DSpread(float* angle){
        VELTO_FORWARD(channelGet3DSpread(*this, angle))} Result Channel::setChannelGroup(ChannelGroup* group)
{
    VELTO_FORWARD(channelSetChannelGroup(*this, group))
}

#undef VELTO_FORWARD

} // namespace SoundKit
