#pragma once
// The sound kit: the engine's audio back end. The audio code talks only to
// these interfaces; the one implementation renders through OpenAL Soft and
// decodes with libsndfile (and libopenmpt for tracker modules). The interfaces
// are abstract so tests above the kit can put a recording kit in its place.
//
// Every operation answers a result code (0 on success) and never throws.
// Engine space is left-handed (+x right, +y up, +z forward).

#include <cstdint>

namespace SoundKit
{

typedef int Result;

enum : Result
{
    kOK = 0,
    kErrFileCouldNotSeek = 20,
    kErrFileEOF = 22,
    kErrFormat = 25,
    kErrInvalidHandle = 36,
    kErrInvalidParam = 37,
    kErrNotReady = 56,
    // Ours, above the numbers the audio code knows.
    kErrChannelAlloc = 1000, // no free voice and none of them may be taken
    kErrOutputDevice = 1001, // the output device or its context failed
    kErrTooLarge = 1002, // decoded data beyond the per-sound cap
    kErrFileNotFound = 1003, // a sound named by path that cannot be opened
    kErrUninitialized = 1004, // called before init or after close
};

// The text of a result code. For kErrOutputDevice it carries OpenAL's own text
// of the last device failure on the calling thread.
const char* GetErrorText(Result result);

// Mode bits of createSound, Sound::setMode and Channel::setMode.
enum : unsigned
{
    kModeLoopOff = 0x1,
    kModeLoopNormal = 0x2,
    kMode2D = 0x8,
    kMode3D = 0x10,
    kModeSoftware = 0x40,
    kModeCreateStream = 0x80,
    kModeCreateCompressedSample = 0x200,
    kModeOpenUser = 0x400,
    kModeOpenMemory = 0x800,
    kModeOpenRaw = 0x1000,
    kModeMPEGSearch = 0x8000,
    kModeIgnoreTags = 0x2000000,
    kMode3DCustomRolloff = 0x4000000,
};

// Sound types (the suggested type of CreateSoundInfo).
enum : int
{
    kTypeUnknown = 0,
    kTypeAIFF = 2,
    kTypeFLAC = 6,
    kTypeGCADPCM = 9,
    kTypeIT = 10,
    kTypeMOD = 12,
    kTypeMPEG = 13,
    kTypeOggVorbis = 14,
    kTypeRaw = 16,
    kTypeS3M = 17,
    kTypeWAV = 20,
    kTypeXM = 21,
    kTypeXMA = 22,
    kTypeAudioQueue = 24,
};

// Sample formats (CreateSoundInfo::format, Sound::getFormat).
enum : int
{
    kFormatNone = 0,
    kFormatPCM8 = 1,
    kFormatPCM16 = 2,
    kFormatPCM24 = 3,
    kFormatPCM32 = 4,
    kFormatPCMFloat = 5,
};

// Outputs of System::setOutput.
enum : int
{
    kOutputAutodetect = 0,
    kOutputNoSound = 2,
    // The caller renders the mix itself (System::renderLoopback); for tests
    // and tools that need every sample deterministically.
    kOutputLoopback = 100,
};

// Speaker modes (setSpeakerMode, getDriverCaps).
enum : int
{
    kSpeakerRaw = 0,
    kSpeakerMono = 1,
    kSpeakerStereo = 2,
    kSpeakerQuad = 3,
    kSpeaker5Point1 = 5,
    kSpeaker7Point1 = 6,
    kSpeakerPrologic = 7,
};

// Channel::setPosition units and Sound::getLength units.
enum : unsigned
{
    kTimeUnitMS = 1,
    kTimeUnitPCM = 2,
    kTimeUnitRawBytes = 8,
};

enum : int
{
    kChannelFree = -1, // playSound: any free voice
    kDelayDSPClockStart = 1,
    kSystemCallbackDeviceListChanged = 0,
};

struct Vector
{
    float x, y, z;
};

// Kinds of effect unit (createDSPByType). A low-pass or high-pass unit
// becomes part of the direct-path filter of every voice below its group (the
// units a voice meets combine into one filter, their gains multiplied); the
// other kinds are effect slots those voices send to. Several units on one
// group work side by side, not one after the other.
enum : int
{
    kDSPTypeLowPass = 1,
    kDSPTypeHighPass = 2,
    kDSPTypeEcho = 3,
    kDSPTypeChorus = 4,
    kDSPTypeDistortion = 5,
    kDSPTypeReverb = 6,
};

// Parameters of DSP::setParameter.
enum : int
{
    // Filters: the overall gain and the gain of the filtered band (low-pass:
    // above 5 kHz; high-pass: below 250 Hz), each 0..1.
    kDSPParamGain = 0,
    kDSPParamBandGain = 1,
    // Effects: the level of the effect's output, 0..1.
    kDSPParamWetGain = 0,
};

class System;
class Reverb;
class Sound;
class ChannelGroup;
class Channel;
class DSP;

// The live-stream read: fill `data` with exactly `bytes` bytes, or answer
// kErrNotReady (the voice then plays silence and asks again later).
typedef Result (*PCMReadCallback)(Sound* sound, void* data, unsigned int bytes);
// Gain of a 3D channel at a distance from listener 0.
typedef float (*RolloffCallback)(Channel channel, float distance);
typedef Result (*SystemCallback)(System* system, int type, void* data1, void* data2);
// User files: a sound whose bytes come from the engine rather than from a
// path or a memory block. The kit calls them from its streaming thread.
// Open answers the file's size (a hint: it may be an estimate) and the handle
// and user data that the other three receive; kErrNotReady from open is tried
// again later, from read it plays silence until data comes; kErrFileEOF from
// read ends the sound once the bytes it returned are played; a looping sound
// over a file that cannot seek back starts again with a new open, when the
// bytes read are as many as that open reports.
typedef Result (*FileOpenCallback)(const char* name, int unicode, unsigned int* fileSize, void** handle,
                                   void** userData);
typedef Result (*FileCloseCallback)(void* handle, void* userData);
typedef Result (*FileReadCallback)(void* handle, void* buffer, unsigned int sizeBytes, unsigned int* bytesRead,
                                   void* userData);
typedef Result (*FileSeekCallback)(void* handle, unsigned int position, void* userData);

// The platform record handed to System::init: how the game's sound shares the
// device with other applications. The kit here has no such policy and ignores it.
struct PlatformData
{
    int32_t audioCategory = 0; // 2: silence other applications, 1: mix with them
    uint8_t forceSpeakerOutput = 0;
    uint8_t mixWithOthers = 0;
};

// The fields of a sound's creation that the audio code sets; zero means "let
// the data tell".
struct CreateSoundInfo
{
    int suggestedSoundType = kTypeUnknown;
    int format = kFormatNone; // raw PCM and live streams
    int defaultFrequency = 0;
    int numChannels = 0;
    unsigned int length = 0; // bytes of the memory block or of the file range
    unsigned int fileOffset = 0; // start of the range inside a named file
    unsigned int decodeBufferSize = 0; // bytes asked of the PCM read callback at once
    PCMReadCallback pcmReadCallback = nullptr;
    void* userData = nullptr;
    bool softwareDecoding = false;
    // User files (all four or none); the name given to createSound goes to open.
    FileOpenCallback fileOpen = nullptr;
    FileCloseCallback fileClose = nullptr;
    FileReadCallback fileRead = nullptr;
    FileSeekCallback fileSeek = nullptr;
};

// A playing voice, as (voice, generation): once the voice ends, is stopped or
// is taken by another play, every call on the handle answers kErrInvalidHandle.
// Copyable and cheap; a default handle is invalid.
class Channel
{
public:
    Channel() = default;
    Channel(System* system, uint32_t voice, uint32_t generation)
        : m_System(system), m_Voice(voice), m_Generation(generation)
    {
    }

    bool IsNull() const { return m_System == nullptr; }
    System* GetSystem() const { return m_System; }
    uint32_t GetVoice() const { return m_Voice; }
    uint32_t GetGeneration() const { return m_Generation; }
    bool operator==(const Channel& o) const
    {
        return m_System == o.m_System && m_Voice == o.m_Voice && m_Generation == o.m_Generation;
    }

    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result isPlaying(bool* playing);
    Result stop();
    Result setDelay(int type, unsigned int high, unsigned int low);
    Result setPosition(unsigned int position, unsigned int unit);
    Result getPosition(unsigned int* position, unsigned int unit);
    Result setUserData(void* data);
    Result getUserData(void** data);
    Result setMode(unsigned int mode);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result setFrequency(float frequency);
    Result getFrequency(float* frequency);
    Result setPan(float pan);
    Result getPan(float* pan);
    Result setMute(bool mute);
    Result getMute(bool* mute);
    Result setPriority(int priority);
    Result getPriority(int* priority);
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result get3DMinMaxDistance(float* minDistance, float* maxDistance);
    Result set3DDopplerLevel(float level);
    Result get3DDopplerLevel(float* level);
    Result set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    Result get3DConeSettings(float* insideAngle, float* outsideAngle, float* outsideVolume);
    Result set3DConeOrientation(const Vector* orientation);
    Result set3DAttributes(const Vector* position, const Vector* velocity);
    Result set3DPanLevel(float level);
    Result set3DSpread(float angle);
    Result get3DSpread(float* angle);
    Result setChannelGroup(ChannelGroup* group);

private:
    System* m_System = nullptr;
    uint32_t m_Voice = 0;
    uint32_t m_Generation = 0;
};

class Sound
{
public:
    virtual Result getFormat(int* type, int* format, int* channels, int* bits) = 0;
    virtual Result getDefaults(float* frequency, float* volume, float* pan, int* priority) = 0;
    virtual Result getLength(unsigned int* length, unsigned int unit) = 0;
    virtual Result setMode(unsigned int mode) = 0;
    virtual Result getMode(unsigned int* mode) = 0;
    virtual Result getUserData(void** data) = 0;
    // Returns once no kit thread uses the sound or its callbacks any more.
    virtual Result release() = 0;

protected:
    virtual ~Sound() = default;
};

class ChannelGroup
{
public:
    virtual Result setVolume(float volume) = 0;
    virtual Result getVolume(float* volume) = 0;
    virtual Result addGroup(ChannelGroup* group) = 0;
    // Adds the unit to the group (a unit belongs to one group at a time).
    virtual Result addDSP(DSP* dsp) = 0;
    // Its channels and sub-groups move to the master group; its units leave it.
    virtual Result release() = 0;

protected:
    virtual ~ChannelGroup() = default;
};

// An effect unit of the kit.
class DSP
{
public:
    // A bypassed filter passes everything; a bypassed effect sends nothing back.
    virtual Result setBypass(bool bypass) = 0;
    virtual Result getBypass(bool* bypass) = 0;
    virtual Result setParameter(int index, float value) = 0;
    virtual Result getParameter(int index, float* value) = 0;
    // Takes the unit out of its group; nothing when it is in none.
    virtual Result remove() = 0;
    virtual Result release() = 0;

protected:
    virtual ~DSP() = default;
};

// A reverb's character: first the 14 values a reverb zone keeps, in its
// order and units (levels in millibels, times in seconds, references in
// hertz, diffusion and density in percent), then what the renderer's EAX
// reverb takes beyond them in its own units. Setting converts and clamps.
struct ReverbProperties
{
    int room = -1000;
    int roomHF = -100;
    int roomLF = 0;
    float decayTime = 1.49f;
    float decayHFRatio = 0.83f;
    int reflections = -2602;
    float reflectionsDelay = 0.007f;
    int reverb = 200;
    float reverbDelay = 0.011f;
    float hfReference = 5000.0f;
    float lfReference = 250.0f;
    float roomRolloffFactor = 0.0f;
    float diffusion = 100.0f;
    float density = 100.0f;

    float decayLFRatio = 1.0f;
    float echoTime = 0.25f;
    float echoDepth = 0.0f;
    float modulationTime = 0.25f;
    float modulationDepth = 0.0f;
    float airAbsorptionGainHF = 0.994f;
    bool decayHFLimit = true;
};

// A 3D reverb: voices send to every active reverb; how much comes back
// follows the listener's distance from the reverb's position (full within
// the minimum distance, none beyond the maximum).
class Reverb
{
public:
    virtual Result setActive(bool active) = 0;
    virtual Result getActive(bool* active) = 0;
    virtual Result set3DAttributes(const Vector* position, float minDistance, float maxDistance) = 0;
    virtual Result get3DAttributes(Vector* position, float* minDistance, float* maxDistance) = 0;
    virtual Result setProperties(const ReverbProperties* properties) = 0;
    virtual Result getProperties(ReverbProperties* properties) = 0;
    virtual Result release() = 0;

protected:
    virtual ~Reverb() = default;
};

class System
{
public:
    virtual Result getNumDrivers(int* count) = 0;
    virtual Result getDriver(int* driver) = 0;
    virtual Result getDriverCaps(int id, unsigned int* caps, int* outputRate, int* speakerMode) = 0;
    virtual Result setOutput(int output) = 0;
    virtual Result setDriver(int driver) = 0;
    virtual Result setSpeakerMode(int speakerMode) = 0;
    virtual Result setDSPBufferSize(unsigned int length, int numBuffers) = 0;
    // The platform record is accepted and ignored.
    virtual Result init(int maxChannels, unsigned int flags, void* platformData) = 0;
    virtual Result setStreamBufferSize(unsigned int size, unsigned int unit) = 0;
    virtual Result setCallback(SystemCallback callback) = 0;
    virtual Result set3DRolloffCallback(RolloffCallback callback) = 0;
    virtual Result getMasterChannelGroup(ChannelGroup** group) = 0;
    virtual Result createChannelGroup(const char* name, ChannelGroup** group) = 0;
    virtual Result set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) = 0;
    virtual Result set3DListenerAttributes(int listener, const Vector* position, const Vector* velocity,
                                           const Vector* forward, const Vector* up) = 0;
    // nameOrData is a path, or with kModeOpenMemory a block of info->length
    // bytes (copied when the sound keeps it), or with the user-file callbacks
    // the name their open receives (the sound is made even when that open is
    // not ready yet; its format then comes with its first play). May be
    // called from any thread.
    virtual Result createSound(const char* nameOrData, unsigned int mode, const CreateSoundInfo* info,
                               Sound** sound) = 0;
    virtual Result playSound(int channelIndex, Sound* sound, bool paused, Channel* channel) = 0;
    virtual Result lockDSP() = 0;
    virtual Result getDSPClock(unsigned int* high, unsigned int* low) = 0;
    virtual Result unlockDSP() = 0;
    virtual Result getSoftwareFormat(int* sampleRate) = 0;
    virtual Result update() = 0;
    virtual Result createDSPByType(int type, DSP** dsp) = 0;
    // A new reverb, inactive until setActive; released before the system closes.
    virtual Result createReverb(Reverb** reverb) = 0;
    virtual Result close() = 0;
    virtual Result release() = 0;

    // The loopback output (kOutputLoopback): the format to render, set before
    // init (speaker mode as setSpeakerMode numbers), and the rendering itself
    // into interleaved 32-bit floats.
    virtual Result setLoopbackFormat(int sampleRate, int speakerMode) = 0;
    virtual Result renderLoopback(float* buffer, unsigned int frames) = 0;
    // Test hook: the next update reports the output device as lost.
    virtual Result simulateDeviceLoss() = 0;

    // The channel operations, reached through Channel handles.
    virtual Result channelSetPaused(const Channel& c, bool paused) = 0;
    virtual Result channelGetPaused(const Channel& c, bool* paused) = 0;
    virtual Result channelIsPlaying(const Channel& c, bool* playing) = 0;
    virtual Result channelStop(const Channel& c) = 0;
    virtual Result channelSetDelay(const Channel& c, int type, unsigned int high, unsigned int low) = 0;
    virtual Result channelSetPosition(const Channel& c, unsigned int position, unsigned int unit) = 0;
    virtual Result channelGetPosition(const Channel& c, unsigned int* position, unsigned int unit) = 0;
    virtual Result channelSetUserData(const Channel& c, void* data) = 0;
    virtual Result channelGetUserData(const Channel& c, void** data) = 0;
    virtual Result channelSetMode(const Channel& c, unsigned int mode) = 0;
    virtual Result channelSetVolume(const Channel& c, float volume) = 0;
    virtual Result channelGetVolume(const Channel& c, float* volume) = 0;
    virtual Result channelSetFrequency(const Channel& c, float frequency) = 0;
    virtual Result channelGetFrequency(const Channel& c, float* frequency) = 0;
    virtual Result channelSetPan(const Channel& c, float pan) = 0;
    virtual Result channelGetPan(const Channel& c, float* pan) = 0;
    virtual Result channelSetMute(const Channel& c, bool mute) = 0;
    virtual Result channelGetMute(const Channel& c, bool* mute) = 0;
    virtual Result channelSetPriority(const Channel& c, int priority) = 0;
    virtual Result channelGetPriority(const Channel& c, int* priority) = 0;
    virtual Result channelSet3DMinMaxDistance(const Channel& c, float minDistance, float maxDistance) = 0;
    virtual Result channelGet3DMinMaxDistance(const Channel& c, float* minDistance, float* maxDistance) = 0;
    virtual Result channelSet3DDopplerLevel(const Channel& c, float level) = 0;
    virtual Result channelGet3DDopplerLevel(const Channel& c, float* level) = 0;
    virtual Result channelSet3DConeSettings(const Channel& c, float insideAngle, float outsideAngle,
                                            float outsideVolume) = 0;
    virtual Result channelGet3DConeSettings(const Channel& c, float* insideAngle, float* outsideAngle,
                                            float* outsideVolume) = 0;
    virtual Result channelSet3DConeOrientation(const Channel& c, const Vector* orientation) = 0;
    virtual Result channelSet3DAttributes(const Channel& c, const Vector* position, const Vector* velocity) = 0;
    virtual Result channelSet3DPanLevel(const Channel& c, float level) = 0;
    virtual Result channelSet3DSpread(const Channel& c, float angle) = 0;
    virtual Result channelGet3DSpread(const Channel& c, float* angle) = 0;
    virtual Result channelSetChannelGroup(const Channel& c, ChannelGroup* group) = 0;

protected:
    virtual ~System() = default;
};

// The kit's system on OpenAL Soft.
Result System_Create(System** system);
// The kit's diagnostics level: accepted, does nothing.
Result Debug_SetLevel(unsigned int level);

// Where the no-sound output writes what it renders, read by every system made
// after it is set: with a path, systems report no driver (so the engine picks
// the no-sound output) and write the mix as 16-bit stereo WAV at the output
// rate, first under a temporary name that becomes the path when the system
// closes. Empty: the no-sound output renders into nothing.
void SetNoSoundCaptureFile(const char* path);

// The gain of each output channel for a centred 2D mono voice (the stereo
// pan law of the renderer): what a mono sample at full volume comes out as.
float CentrePanGain();

} // namespace SoundKit
