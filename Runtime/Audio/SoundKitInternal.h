#pragma once
// The sound kit's implementation types, shared by its files: the system, its
// sounds, groups, voices and effect units. Not for the audio code above the
// kit, which talks only to SoundKit.h.

#include "Runtime/Audio/SoundKit.h"

#include "Runtime/Audio/SoundKitDecoders.h"
#include "Runtime/Threads/Mutex.h"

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
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace SoundKit::Internal
{

constexpr int kDefaultPriority = 128;
constexpr float kSpeedOfSound = 340.0f;
// Each projected speed is clamped to this share of the speed of sound, so a
// one-frame velocity spike still gives a finite, positive pitch.
constexpr float kMaxProjectedSpeed = 0.9f * kSpeedOfSound;
constexpr size_t kMaxDecodedBytes = size_t(256) << 20;
constexpr int64_t kBlockFrames = 4096;
// Loopback and no-sound renders go in slices of this size, each after the
// feeder has topped every queue up for it.
constexpr unsigned kRenderSlice = 1024;
// How far ahead the streaming thread keeps a device's queues.
constexpr double kDeviceReadAheadSeconds = 0.1;

inline bool Finite(float v)
{
    return std::isfinite(v);
}

inline bool Finite(const Vector* v)
{
    return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z));
}

inline Vector Sub(const Vector& a, const Vector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

inline float Dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vector Cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

inline float Length(const Vector& a)
{
    return std::sqrt(Dot(a, a));
}

inline Vector Normalized(const Vector& a, const Vector& fallback)
{
    float len = Length(a);
    if (!(len > 1e-6f))
        return fallback;
    return {a.x / len, a.y / len, a.z / len};
}

inline bool SameVector(const Vector& a, const Vector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline void SendFloat(ALuint source, ALenum param, float value, float& sent)
{
    if (!(sent == value))
    {
        alSourcef(source, param, value);
        sent = value;
    }
}

inline void SendVector(ALuint source, ALenum param, const Vector& value, Vector& sent)
{
    if (!SameVector(sent, value))
    {
        alSource3f(source, param, value.x, value.y, value.z);
        sent = value;
    }
}

// A sound's or channel's mode with the loop and 2D/3D choices the new bits
// make; a group with no bit set keeps its choice.
inline unsigned int MergeModeBits(unsigned int current, unsigned int mode)
{
    const unsigned loopBits = kModeLoopOff | kModeLoopNormal;
    if (mode & loopBits)
        current = (current & ~loopBits) | (mode & loopBits);
    const unsigned dimBits = kMode2D | kMode3D;
    if (mode & dimBits)
        current = (current & ~dimBits) | (mode & dimBits);
    return current;
}

inline ALenum FloatFormatFor(int channels)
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

// The no-sound output's capture file as SetNoSoundCaptureFile last set it.
std::string CapturePath();

class KitSystem;
class KitChannelGroup;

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

    bool IsFilter() const { return m_Type == kDSPTypeLowPass || m_Type == kDSPTypeHighPass; }

    KitSystem* m_System;
    int m_Type;
    bool m_Bypass = false;
    float m_Gain = 1.0f;
    float m_BandGain = 1.0f;
    float m_WetGain = 1.0f;
    KitChannelGroup* m_Group = nullptr;
    // Effects: the OpenAL effect and the slot voices send to, made while an
    // output is open.
    ALuint m_Effect = 0;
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
    bool m_Active = false;
    Vector m_Position{0, 0, 0};
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 100.0f;
    ReverbProperties m_Properties;
    ALuint m_Effect = 0;
    ALuint m_Slot = 0;
};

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
    unsigned int m_Mode = 0;
    int m_Type = kTypeUnknown;
    int m_Format = kFormatPCM16;
    int m_Channels = 0;
    int m_Bits = 16;
    int m_Rate = 0;
    int64_t m_LengthFrames = 0;
    void* m_UserData = nullptr;
    // A decoded sample, or the encoded bytes each playing voice decodes.
    std::vector<float> m_Samples;
    bool m_Decoded = false;
    // The decoded sample as one OpenAL buffer, made at its first play: voices
    // queue it whole instead of copying blocks.
    ALuint m_SharedBuffer = 0;
    ByteSource m_Source;
    DecodeRequest m_Request;
    // Live streams.
    PCMReadCallback m_ReadCallback = nullptr;
    unsigned int m_DecodeBufferSize = 0;
    // User files: each voice opens the file for itself. The format is not
    // known yet while the file could not be opened when the sound was made;
    // the first voice that opens it fills it in (under the kit mutex).
    UserFileSource m_UserFile;
    bool m_FormatPending = false;
    bool IsUserFile() const { return m_UserFile.open != nullptr; }
};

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

    float EffectiveVolume() const
    {
        float v = m_Volume;
        for (const KitChannelGroup* g = m_Parent; g; g = g->m_Parent)
            v *= g->m_Volume;
        return v;
    }

    KitSystem* m_System;
    KitChannelGroup* m_Parent = nullptr;
    float m_Volume = 1.0f;
    std::string m_Name;
};

struct Block
{
    ALuint buffer = 0;
    int64_t frames = 0;
    int64_t silence = 0;
    int64_t dataStart = 0; // the sound's frame index of the block's first data frame
    bool shared = false; // the sound's whole-sample buffer, not the voice's own
};

// What was last handed to an OpenAL source: 1.19 pushes every property
// change to the mixer, so unchanged values are not sent again.
struct SourceCache
{
    static constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();
    float gain = kUnset, pitch = kUnset, inner = kUnset, outer = kUnset, outerGain = kUnset;
    Vector position{kUnset, kUnset, kUnset};
    Vector direction{kUnset, kUnset, kUnset};
};

struct Voice
{
    ALuint source = 0;
    uint32_t generation = 1;
    bool inUse = false;
    KitSound* sound = nullptr;
    std::unique_ptr<Decoder> decoder;
    std::deque<Block> queued;
    std::vector<ALuint> freeBuffers;
    std::vector<float> scratch;
    int64_t cursor = 0; // next data frame the feeder reads
    int64_t silenceLeft = 0; // frames of silence still to queue ahead of the data
    bool dataEnded = false;
    bool started = false; // asked to play at least once
    bool begun = false; // its first start (and its delay) has been taken
    bool paused = false;
    bool held = false; // a start waiting for unlockDSP
    bool alPlaying = false;
    bool hasDelay = false;
    uint64_t delayClock = 0;
    uint64_t startOrder = 0;
    unsigned int mode = 0;
    float volume = 1.0f;
    float frequency = 0.0f;
    float pan = 0.0f;
    bool mute = false;
    int priority = kDefaultPriority;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float dopplerLevel = 1.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    Vector coneOrientation{0, 0, 1};
    Vector position{0, 0, 0}, velocity{0, 0, 0};
    float panLevel = 1.0f;
    float spread = 0.0f;
    float rolloffGain = 1.0f;
    KitChannelGroup* group = nullptr;
    void* userData = nullptr;
    SourceCache sent;
    // The direct-path filter the units of its groups combine into.
    ALuint filter = 0;
    ALint sendsUsed = 0;
    // Its decoder's file is open and its format known (user files open late).
    bool prepared = false;

    bool Is3D() const { return (mode & kMode3D) != 0; }
    bool Loops() const { return (mode & kModeLoopNormal) != 0 && (mode & kModeLoopOff) == 0; }
};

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

class KitSystem final : public System
{
public:
    KitSystem() = default;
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

    Mutex m_Mutex;

private:
    Voice* Resolve(const Channel& c);
    template <typename T>
    Result ReadVoice(const Channel& c, T* out, T Voice::*field);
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
    bool ShouldPlay(const Voice& v) const { return v.started && !v.paused && !v.held && v.frequency > 0.0f; }
    void ApplyPlayState(Voice& v);
    void BeginFirstStart(Voice& v, uint64_t clock);
    // Queues what a start needs; false when the voice cannot start now.
    bool FillForStart(Voice& v);
    int64_t DeviceReadAheadFrames() const { return static_cast<int64_t>(kDeviceReadAheadSeconds * m_OutputRate); }
    void TopUpDeviceQueues();
    void ApplyGain(Voice& v);
    void ApplySpatial(Voice& v);
    void ApplyFilters(Voice& v);
    void MakeEffectObjects(KitDSP& dsp);
    // Every unit's and reverb's effect objects, as the output closes.
    void DeleteEffectObjects();
    template <typename Unit>
    Result ReleaseEffectUnit(std::vector<Unit*>& units, Unit* unit);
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
    KitChannelGroup* GroupOf(ChannelGroup* g) { return g ? static_cast<KitChannelGroup*>(g) : m_Master; }

    int m_Output = kOutputAutodetect;
    int m_SpeakerMode = kSpeakerStereo;
    int m_LoopbackRate = 44100;
    int m_LoopbackSpeakerMode = kSpeakerStereo;
    unsigned int m_DSPBufferLength = 0;
    unsigned int m_StreamBufferBytes = 64000;
    bool m_Initialized = false;
    bool m_DriverProbed = false;
    ALCdevice* m_Device = nullptr;
    ALCcontext* m_Context = nullptr;
    int m_OutputRate = 44100;
    int m_OutputChannels = 2;
    float m_GainLimit = 1.0f;
    std::vector<Voice> m_Voices;
    uint64_t m_StartCounter = 0;
    std::vector<KitSound*> m_Sounds;
    std::vector<KitChannelGroup*> m_Groups;
    // In the order they were added to their groups.
    std::vector<KitDSP*> m_DSPs;
    std::vector<KitReverb*> m_Reverbs;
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
    bool m_Locked = false;
    // Frames rendered by loopback and no-sound outputs.
    uint64_t m_FramesRendered = 0;
    double m_ClockOrigin = 0.0;
    std::vector<float> m_DiscardBuffer;
    bool m_SimulatedLoss = false;
    bool m_LossReported = false;
    // The streaming thread of a device output.
    std::thread m_Feeder;
    std::mutex m_WakeMutex;
    std::condition_variable m_Wake;
    std::atomic<bool> m_StopFeeder{false};
};

} // namespace SoundKit::Internal
