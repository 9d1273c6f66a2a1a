// The sound kit rendered through OpenAL Soft's loopback device at 44100 Hz
// stereo: every sample the tests look at comes from the real mixer.
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Audio/SoundKit.h"
#include "Runtime/Utilities/Clock.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <vector>

using namespace SoundKit;
using namespace SoundKitTest;

namespace
{

// The same rate as the defaults of LoopbackKit and SineSpec, so at normal speed one frame of the
// sound is one frame of output. Tests that compare output frames with positions in the sound rely
// on this.
constexpr int kRate = 44100;
constexpr unsigned kPlain2DMode = SoundKit::kMode2D | kModeLoopOff | kModeSoftware;
// The custom rolloff bit lets the callback set on the system decide the distance gain, which the
// gain test uses.
constexpr unsigned kEngine3DMode = kMode3D | kModeLoopOff | kModeSoftware | kMode3DCustomRolloff;

// Each test gets its own kit, folder and one-second mono sine, already written as a 16-bit WAV.
// Voices, listener and clock therefore do not carry over from one test to the next.
class SoundKitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        InitializeEngineClassesForTests(&RegisterAudioClasses);
        // The kit member was initialised before SetUp runs, so its stored answer is checked here.
        // A fatal failure in SetUp keeps the test body from running on a kit that did not start.
        ASSERT_EQ(kit.initResult, kOK) << GetErrorText(kit.initResult);
        sine = MakeSine(SineSpec{});
        wavPath = folder.Path("sine.wav");
        ASSERT_TRUE(WriteSound(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, sine, 1, kRate));
    }

    // Plays a sound and renders `frames` with the channel set up by `setup`.
    template <typename Setup>
    std::vector<float> PlayAndRender(Sound* sound, unsigned frames, Setup setup)
    {
        // The channel starts paused so that what setup changes is in force from the first rendered
        // frame. Without that, the start of the output could carry the default volume or position.
        Channel ch;
        EXPECT_EQ(kit.system->playSound(kChannelFree, sound, true, &ch), kOK);
        setup(ch);
        EXPECT_EQ(ch.setPaused(false), kOK);
        std::vector<float> out = kit.Render(frames);
        // Frees the voice, which would otherwise be mixed into the next render when the sound is
        // longer than this one.
        ch.stop();
        return out;
    }
    std::vector<float> PlayAndRender(Sound* sound, unsigned frames)
    {
        return PlayAndRender(sound, frames, [](Channel&) {});
    }

    // Declared before the kit so that it is destroyed after it: the system is closed before the
    // folder with its sound files is removed.
    SoundFolder folder;
    LoopbackKit kit;
    std::vector<float> sine;
    std::string wavPath;
};

// RMS of a sine is its amplitude over the square root of 2, here about 0.354. The 0.5 must match
// the default amplitude in SineSpec.
double SineRMS()
{
    return 0.5 / std::sqrt(2.0);
}

// ---------------------------------------------------------------------------
// Formats

struct FormatCase
{
    const char* name;
    int sndfileFormat; // 0: written by hand (raw PCM, MOD)
    int suggestedType;
    // A fraction of the reference RMS, not an absolute level.
    double rmsTolerance;
    // In milliseconds; 0 asks for exactly 1000.
    unsigned lengthTolerance;
};

// Compares level, length and format rather than single samples, because Vorbis and MP3 are lossy
// and do not give back the input exactly.
TEST_F(SoundKitTest, EveryFormatDecodesToTheSameSine)
{
    // MP3 stores whole frames of 1152 samples, about 26 ms at this rate, and encoding adds
    // padding. Its length may therefore differ by up to 60 ms, while the others must match.
    const FormatCase cases[] = {
        {"sine.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, kTypeAIFF, 0.05, 0},
        {"sine.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kTypeOggVorbis, 0.10, 0},
        {"sine.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kTypeFLAC, 0.05, 0},
        {"sine.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kTypeMPEG, 0.10, 60},
        {"sine.raw", 0, kTypeRaw, 0.05, 0},
    };
    // The reference: 16-bit WAV, the sine's RMS times the centre pan gain.
    Sound* wav = kit.Create(wavPath, kPlain2DMode, kTypeWAV);
    ASSERT_NE(wav, nullptr);
    unsigned length = 0;
    ASSERT_EQ(wav->getLength(&length, kTimeUnitMS), kOK);
    EXPECT_EQ(length, 1000u);
    // Half a second holds 220 whole cycles of 440 Hz, so no partial cycle shifts the RMS.
    const std::vector<float> reference = PlayAndRender(wav, kRate / 2);
    const double referenceRMS = ChannelRMS(reference, 2, 0, 0, kRate / 2);
    EXPECT_NEAR(referenceRMS, SineRMS() * CentrePanGain(), 0.01 * SineRMS() * CentrePanGain());
    // The mono sound must reach left and right equally, so the later checks need to measure just
    // one side.
    EXPECT_NEAR(ChannelRMS(reference, 2, 1, 0, kRate / 2), referenceRMS, 1e-6);

    for (const FormatCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Path(c.name);
        CreateSoundInfo info;
        info.suggestedSoundType = c.suggestedType;
        unsigned mode = kPlain2DMode;
        if (c.sndfileFormat)
        {
            ASSERT_TRUE(WriteSound(path, c.sndfileFormat, sine, 1, kRate));
        }
        else
        {
            // Raw data has no header to describe it, so format, rate and channel count have to
            // come from the info, and the mode must say that the file is raw.
            ASSERT_TRUE(WriteRawPCM16(path, sine));
            mode |= kModeOpenRaw;
            info.format = kFormatPCM16;
            info.defaultFrequency = kRate;
            info.numChannels = 1;
        }
        Sound* sound = nullptr;
        ASSERT_EQ(kit.system->createSound(path.c_str(), mode, &info, &sound), kOK);
        ASSERT_EQ(sound->getLength(&length, kTimeUnitMS), kOK);
        EXPECT_NEAR(static_cast<double>(length), 1000.0, c.lengthTolerance + 0.0);
        int channels = 0;
        float frequency = 0;
        ASSERT_EQ(sound->getFormat(nullptr, nullptr, &channels, nullptr), kOK);
        ASSERT_EQ(sound->getDefaults(&frequency, nullptr, nullptr, nullptr), kOK);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(frequency, static_cast<float>(kRate));
        const std::vector<float> out = PlayAndRender(sound, kRate / 2);
        EXPECT_NEAR(ChannelRMS(out, 2, 0, 0, kRate / 2), referenceRMS, c.rmsTolerance * referenceRMS);
        sound->release();
    }

    // A Protracker module renders sound.
    const std::string modPath = folder.Path("tune.mod");
    ASSERT_TRUE(WriteMinimalMOD(modPath));
    Sound* mod = kit.Create(modPath, kPlain2DMode, kTypeMOD);
    ASSERT_NE(mod, nullptr);
    int type = 0, channels = 0;
    mod->getFormat(&type, nullptr, &channels, nullptr);
    EXPECT_EQ(type, kTypeMOD);
    EXPECT_EQ(channels, 2);
    const std::vector<float> modOut = PlayAndRender(mod, kRate / 4);
    // There is no reference level for the module, so this asks just for clearly audible output.
    EXPECT_GT(ChannelRMS(modOut, 2, 0, 0, kRate / 4), 0.01);
}

TEST_F(SoundKitTest, OneWavFromEverySourceRendersIdenticalSamples)
{
    // From the file, from memory, from a range inside a larger file, as a
    // compressed sample and as a stream: the same samples out.
    const std::vector<uint8_t> bytes = ReadFile(wavPath);
    const std::string padded = folder.Path("padded.bin");
    {
        // The fill on both sides is not zero: a read that starts at the wrong offset misses the
        // WAV header, and one that runs past the range picks up bytes that are not silence.
        std::vector<uint8_t> larger(333, 0x5a);
        larger.insert(larger.end(), bytes.begin(), bytes.end());
        larger.insert(larger.end(), 777, 0xa5);
        FILE* f = std::fopen(padded.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(larger.data(), 1, larger.size(), f);
        // Closing flushes the buffered bytes to the file, which the kit opens by its path further
        // down.
        std::fclose(f);
    }
    auto render = [&](const char* nameOrData, unsigned mode, CreateSoundInfo info) {
        Sound* s = nullptr;
        EXPECT_EQ(kit.system->createSound(nameOrData, mode, &info, &s), kOK);
        if (!s)
            return std::vector<float>();
        // Renders 2048 frames more than the sound has, so that its end and the silence after it
        // are compared too.
        std::vector<float> out = PlayAndRender(s, kRate + 2048);
        s->release();
        return out;
    };
    CreateSoundInfo plain;
    const std::vector<float> fromFile = render(wavPath.c_str(), kPlain2DMode, plain);
    CreateSoundInfo memory;
    // A bare pointer carries no size, so the length tells the kit where the data ends. The bytes
    // stay alive until each sound made from them is released.
    memory.length = static_cast<unsigned>(bytes.size());
    CreateSoundInfo range;
    range.fileOffset = 333;
    range.length = static_cast<unsigned>(bytes.size());
    const char* data = reinterpret_cast<const char*>(bytes.data());
    // These compare exactly, with no tolerance, so a single frame lost or doubled where a stream
    // refills its buffer would fail.
    EXPECT_EQ(render(data, kPlain2DMode | kModeOpenMemory, memory), fromFile);
    EXPECT_EQ(render(padded.c_str(), kPlain2DMode, range), fromFile);
    EXPECT_EQ(render(data, kPlain2DMode | kModeOpenMemory | kModeCreateCompressedSample, memory), fromFile);
    EXPECT_EQ(render(data, kPlain2DMode | kModeOpenMemory | kModeCreateStream, memory), fromFile);
    EXPECT_EQ(render(padded.c_str(), kPlain2DMode | kModeCreateStream, range), fromFile);
    // And the sound really ended: the tail is silent.
    EXPECT_EQ(FirstNonZeroFrame(std::vector<float>(fromFile.begin() + 2 * (kRate + 64), fromFile.end()), 2, 0), -1);
}

TEST_F(SoundKitTest, UnreadableDataAnswersUnsupportedFormat)
{
    // The bytes come from a fixed multiplication, so they look random but are the same on each
    // run.
    std::vector<uint8_t> garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const std::vector<uint8_t> wav = ReadFile(wavPath);
    // The last two cases pass a valid WAV under a type the kit does not decode. They must fail as
    // well: the kit may not ignore the suggested type and find the WAV by its contents.
    struct Case
    {
        const char* what;
        const std::vector<uint8_t>* bytes;
        int type;
    } cases[] = {
        {"garbage", &garbage, kTypeUnknown},
        {"garbage as WAV", &garbage, kTypeWAV},
        {"GameCube ADPCM", &wav, kTypeGCADPCM},
        {"XMA", &wav, kTypeXMA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CreateSoundInfo info;
        info.length = static_cast<unsigned>(c.bytes->size());
        info.suggestedSoundType = c.type;
        Sound* s = nullptr;
        const Result r = kit.system->createSound(reinterpret_cast<const char*>(c.bytes->data()),
                                                 kPlain2DMode | kModeOpenMemory, &info, &s);
        EXPECT_EQ(r, kErrFormat);
        EXPECT_STREQ(GetErrorText(r), "Unsupported file or audio format.");
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(SoundKitTest, FileRangesAndHeaderValuesAreChecked)
{
    // A range past the end of the file, even one whose 32-bit sum wraps.
    const unsigned size = static_cast<unsigned>(ReadFile(wavPath).size());
    const struct
    {
        // The first range ends one byte past the file and the second starts past it with length 0.
        // In the third, 0xffffff00 + 0x200 wraps to 0x100 in 32 bits, which would look like a
        // range inside the file.
        unsigned offset, length;
    } ranges[] = {{1, size}, {size + 1, 0}, {0xffffff00u, 0x200u}};
    for (const auto& r : ranges)
    {
        CreateSoundInfo info;
        info.fileOffset = r.offset;
        info.length = r.length;
        Sound* s = nullptr;
        EXPECT_EQ(kit.system->createSound(wavPath.c_str(), kPlain2DMode, &info, &s), kErrInvalidParam)
            << r.offset << "+" << r.length;
    }
    // Raw PCM with a channel count or rate outside what a sound may have.
    const std::string raw = folder.Path("raw.pcm");
    ASSERT_TRUE(WriteRawPCM16(raw, sine));
    const struct
    {
        // Each entry breaks one value and keeps the other ordinary, so a wrong answer points at
        // that value. These answer kErrFormat, whereas a bad range answers kErrInvalidParam.
        int channels, rate;
    } formats[] = {{0, kRate}, {9, kRate}, {1, 0}, {1, 384001}};
    for (const auto& f : formats)
    {
        CreateSoundInfo info;
        info.format = kFormatPCM16;
        info.numChannels = f.channels;
        info.defaultFrequency = f.rate;
        Sound* s = nullptr;
        EXPECT_EQ(kit.system->createSound(raw.c_str(), kPlain2DMode | kModeOpenRaw, &info, &s), kErrFormat)
            << f.channels << " channels at " << f.rate;
    }
}

// ---------------------------------------------------------------------------
// Outputs

TEST(SoundKitLoopback, SpeakerModesPickTheRenderedLayout)
{
    // Uses no fixture, because each speaker mode needs a system of its own, set up before init.
    InitializeEngineClassesForTests(&RegisterAudioClasses);
    const struct
    {
        int speakerMode;
        int channels;
    } cases[] = {{kSpeakerMono, 1},    {kSpeakerStereo, 2},   {kSpeakerQuad, 4}, {kSpeaker5Point1, 6},
                 {kSpeaker7Point1, 8}, {kSpeakerPrologic, 2}, {kSpeakerRaw, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.speakerMode);
        System* system = nullptr;
        ASSERT_EQ(System_Create(&system), kOK);
        system->setOutput(kOutputLoopback);
        system->setLoopbackFormat(kRate, c.speakerMode);
        // The starting values differ from the expected answers, so a call that writes nothing is
        // noticed. Both questions are asked before init.
        int drivers = 0, mode = -1;
        system->getNumDrivers(&drivers);
        system->getDriverCaps(0, nullptr, nullptr, &mode);
        EXPECT_EQ(drivers, 1);
        EXPECT_EQ(mode, c.speakerMode);
        ASSERT_EQ(system->init(100, 0, nullptr), kOK);
        // The render fills exactly frames x channels floats.
        std::vector<float> out(256 * 8 + 1, 123.0f);
        ASSERT_EQ(system->renderLoopback(out.data(), 256), kOK);
        // For 5.1 this is 256 * 6 = 1536: float 1535 must be silence, as nothing plays, and float
        // 1536 must still hold the fill value. The buffer has one float more than 8 channels need,
        // so that check stays in bounds there too.
        const size_t written = static_cast<size_t>(256 * c.channels);
        EXPECT_EQ(out[written - 1], 0.0f);
        EXPECT_EQ(out[written], 123.0f);
        system->close();
        system->release();
    }
}

// ---------------------------------------------------------------------------
// Channels

TEST_F(SoundKitTest, EndedAndStoppedChannelsAreInvalidHandles)
{
    Sound* shortSound = nullptr;
    {
        const std::string path = folder.Path("short.wav");
        SineSpec spec;
        // 0.05 seconds are 2205 frames, well inside the 4410 rendered below, so this sound ends by
        // itself while the one-second sound is still playing when it is stopped.
        spec.seconds = 0.05;
        ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, MakeSine(spec), 1, kRate));
        shortSound = kit.Create(path, kPlain2DMode);
        ASSERT_NE(shortSound, nullptr);
    }
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    Channel finished, stopped;
    ASSERT_EQ(kit.system->playSound(kChannelFree, shortSound, false, &finished), kOK);
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &stopped), kOK);
    int marker = 0;
    ASSERT_EQ(finished.setUserData(&marker), kOK);
    kit.Render(kRate / 10); // the short one plays out
    ASSERT_EQ(stopped.stop(), kOK);
    // Both voices now play something else: the old handles still fail.
    Channel reuse1, reuse2;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &reuse1), kOK);
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &reuse2), kOK);
    // The test does not fix which of the two plays gets which freed voice, so either may match.
    // What matters is that a voice is in use again while the old handle to it stays invalid.
    EXPECT_TRUE((reuse1.GetVoice() == finished.GetVoice() || reuse2.GetVoice() == finished.GetVoice()));
    for (Channel* c : {&finished, &stopped})
    {
        bool paused = false;
        void* data = nullptr;
        EXPECT_EQ(c->getPaused(&paused), kErrInvalidHandle);
        EXPECT_EQ(c->setVolume(0.5f), kErrInvalidHandle);
        const Result r = c->getUserData(&data);
        EXPECT_EQ(r, kErrInvalidHandle);
        EXPECT_STREQ(GetErrorText(r), "An invalid object handle was used.");
    }
    // Starts as the old pointer, so the null checked below must have been written by the call.
    void* data = &marker;
    EXPECT_EQ(reuse1.getUserData(&data), kOK);
    EXPECT_EQ(data, nullptr); // a new channel starts without the old one's data
}

TEST_F(SoundKitTest, A101stPlayTakesTheOldestVoiceUnlessAllAreMoreImportant)
{
    // Looping voices do not end by themselves, so the 100 channels the kit was initialised with
    // stay occupied.
    Sound* wav = kit.Create(wavPath, SoundKit::kMode2D | kModeLoopNormal);
    ASSERT_NE(wav, nullptr);
    std::vector<Channel> channels(100);
    for (Channel& c : channels)
        ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &c), kOK);
    kit.Render(256);
    Channel extra;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &extra), kOK);
    // No voice is free, so the one started first is taken and its handle turns stale, while the
    // next one plays on.
    EXPECT_EQ(extra.GetVoice(), channels[0].GetVoice());
    bool playing = true;
    EXPECT_EQ(channels[0].isPlaying(&playing), kErrInvalidHandle);
    EXPECT_EQ(channels[1].isPlaying(&playing), kOK);

    // The next-oldest goes next; with every voice at priority 0 none goes.
    Channel second;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &second), kOK);
    EXPECT_EQ(second.GetVoice(), channels[1].GetVoice());
    // Starts at 2 because the first two handles are stale by now. With extra and second, the 98
    // voices set here make up the full 100.
    for (size_t i = 2; i < channels.size(); ++i)
        ASSERT_EQ(channels[i].setPriority(0), kOK);
    extra.setPriority(0);
    second.setPriority(0);
    Channel refused;
    const Result r = kit.system->playSound(kChannelFree, wav, false, &refused);
    // A voice at priority 0 does not give way to a new play. The refused play leaves its handle
    // null and the oldest remaining voice running.
    EXPECT_EQ(r, kErrChannelAlloc);
    EXPECT_TRUE(refused.IsNull());
    EXPECT_EQ(channels[2].isPlaying(&playing), kOK);
}

// ---------------------------------------------------------------------------
// Gains

float g_RolloffAnswer = 1.0f;
// The rolloff callback is a plain function without a user pointer, so the test and the callback
// share these globals.
int g_RolloffCalls = 0;
float g_RolloffDistance = -1.0f;
// Returns whatever the test has stored and notes the distance it was asked for, so both the gain
// and the distance can be checked.
float AnswerRolloff(Channel, float distance)
{
    ++g_RolloffCalls;
    g_RolloffDistance = distance;
    return g_RolloffAnswer;
}

TEST_F(SoundKitTest, GainsAreVolumeTimesGroupsTimesRolloff)
{
    Sound* wav2D = kit.Create(wavPath, kPlain2DMode);
    Sound* wav3D = kit.Create(wavPath, kEngine3DMode);
    ASSERT_NE(wav2D, nullptr);
    ASSERT_NE(wav3D, nullptr);
    kit.system->set3DRolloffCallback(&AnswerRolloff);
    // The listener stands away from the origin: the rolloff distance is
    // measured from it, 2 here, not from the origin (102).
    const Vector listener{0, 0, 100}, still{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(kit.system->set3DListenerAttributes(0, &listener, &still, &forward, &up), kOK);
    const Vector ahead{0, 0, 102};
    const unsigned frames = kRate / 4;
    // References at unit gain, 2D and 3D (straight ahead sounds as centred).
    g_RolloffAnswer = 1.0f;
    // Later results are divided by these references, so volume, rolloff and pan gain can be judged
    // as ratios.
    const double ref2D = ChannelRMS(PlayAndRender(wav2D, frames), 2, 0, 0, frames);
    const double ref3D = ChannelRMS(
        PlayAndRender(wav3D, frames, [&](Channel& c) { c.set3DAttributes(&ahead, nullptr); }), 2, 0, 0, frames);
    // Rules out a silent reference, which would make the ratios below meaningless.
    ASSERT_GT(ref2D, 0.1);
    ASSERT_NEAR(ref3D, ref2D, 0.01 * ref2D);

    ChannelGroup* group = nullptr;
    ASSERT_EQ(kit.system->createChannelGroup("half", &group), kOK);
    group->setVolume(0.5f);
    const double grouped = ChannelRMS(PlayAndRender(wav2D, frames,
                                                    [&](Channel& c) {
                                                        c.setVolume(0.5f);
                                                        c.setChannelGroup(group);
                                                    }),
                                      2, 0, 0, frames);
    // 0.5 on the channel times 0.5 on its group gives 0.25.
    EXPECT_NEAR(grouped / ref2D, 0.25, 0.01);
    const double muted =
        ChannelRMS(PlayAndRender(wav2D, frames, [&](Channel& c) { c.setMute(true); }), 2, 0, 0, frames);
    EXPECT_EQ(muted, 0.0);

    const struct
    {
        // An answer above 1 amplifies and is not cut to 1. A negative answer and NaN both count as
        // silence.
        float answer;
        double ratio;
    } rolloffs[] = {{2.0f, 2.0}, {-1.0f, 0.0}, {std::numeric_limits<float>::quiet_NaN(), 0.0}};
    for (const auto& r : rolloffs)
    {
        SCOPED_TRACE(r.answer);
        g_RolloffAnswer = r.answer;
        // Reset for each case, so the count below proves that this play asked the callback.
        g_RolloffCalls = 0;
        const double rms = ChannelRMS(
            PlayAndRender(wav3D, frames, [&](Channel& c) { c.set3DAttributes(&ahead, nullptr); }), 2, 0, 0, frames);
        EXPECT_NEAR(rms / ref3D, r.ratio, 0.01);
        EXPECT_GE(g_RolloffCalls, 1);
        EXPECT_FLOAT_EQ(g_RolloffDistance, 2.0f);
    }
}

TEST_F(SoundKitTest, PauseSilencesAndResumeContinuesTheWaveform)
{
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    // The same sound without a pause, long enough for the furthest frame compared: 3000 + 1024 +
    // 2048 = 6072 of 8192.
    const std::vector<float> reference = PlayAndRender(wav, 8192);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &ch), kOK);
    const std::vector<float> before = kit.Render(3000);
    ASSERT_EQ(ch.setPaused(true), kOK);
    const std::vector<float> paused = kit.Render(4096);
    // The index counts floats, so 1024 * 2 is frame 1024. The frames before it may still hold
    // sound.
    for (size_t i = 1024 * 2; i < paused.size(); ++i)
        ASSERT_EQ(paused[i], 0.0f) << "frame " << i / 2;
    ASSERT_EQ(ch.setPaused(false), kOK);
    const std::vector<float> after = kit.Render(2048);
    // The pause may let the first slice play on: find where the waveform
    // stopped, then it must go on from exactly there.
    size_t played = 3000;
    // The search goes by the left sample being 0. This sine passes exactly through 0 at multiples
    // of 2205 frames, and none lies between 3000 and 4023, so a zero found here is the pause. If
    // the first paused frame is already 0, played stays 3000.
    while (played < 3000 + 1024 && paused[(played - 3000) * 2] != 0.0f)
        ++played;
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_FLOAT_EQ(after[i * 2], reference[(played + i) * 2]) << "frame " << i;
    EXPECT_EQ(std::vector<float>(before.begin(), before.end()),
              std::vector<float>(reference.begin(), reference.begin() + 6000));
}

// ---------------------------------------------------------------------------
// 3D

TEST_F(SoundKitTest, SourcesToTheSidesAreLouderOnThatSide)
{
    Sound* wav = kit.Create(wavPath, kMode3D | kModeLoopOff);
    // With forward along z and up along y, positive x is to the right, which is output channel 1.
    const Vector origin{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    ASSERT_EQ(kit.system->set3DListenerAttributes(0, &origin, &origin, &forward, &up), kOK);
    // louder: the channel that must be louder, -1 for both alike (pan level 0
    // places the voice as a centred 2D one).
    const struct
    {
        Vector position;
        float panLevel;
        int louder;
    } cases[] = {{{3, 0, 0}, 1.0f, 1}, {{-3, 0, 0}, 1.0f, 0}, {{3, 0, 0}, 0.0f, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.position.x << " at pan level " << c.panLevel);
        const std::vector<float> out = PlayAndRender(wav, 8192, [&](Channel& ch) {
            ch.set3DPanLevel(c.panLevel);
            ch.set3DAttributes(&c.position, nullptr);
        });
        if (c.louder < 0)
        {
            // At pan level 0 the position must not count at all: both sides are alike and the
            // level is that of the centred 2D sound, although the source is 3 units away.
            EXPECT_NEAR(ChannelRMS(out, 2, 0, 0, 8192), ChannelRMS(out, 2, 1, 0, 8192), 1e-6);
            EXPECT_NEAR(ChannelRMS(out, 2, 0, 0, 8192), SineRMS() * CentrePanGain(), 0.01 * SineRMS());
            continue;
        }
        const double louder = ChannelRMS(out, 2, c.louder, 0, 8192);
        const double quieter = ChannelRMS(out, 2, 1 - c.louder, 0, 8192);
        // The added 0.01 makes silence on both sides fail, as 0 is not greater than 0.01.
        EXPECT_GT(louder, 2.0 * quieter + 0.01);
    }
}

// A mode change with a 2D or 3D bit swaps the sound's or the voice's choice;
// one without keeps it.
TEST_F(SoundKitTest, SetModeSwitchesBetween2DAnd3D)
{
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    const unsigned dimBits = SoundKit::kMode2D | kMode3D;
    const struct
    {
        unsigned set;
        unsigned dim;
    } soundCases[] = {{kMode3D, kMode3D}, {kModeLoopNormal, kMode3D}, {SoundKit::kMode2D, SoundKit::kMode2D}};
    // The cases build on one another: the second sets just a loop bit and must find the 3D choice
    // left by the first.
    for (const auto& c : soundCases)
    {
        ASSERT_EQ(wav->setMode(c.set), kOK);
        unsigned mode = 0;
        ASSERT_EQ(wav->getMode(&mode), kOK);
        EXPECT_EQ(mode & dimBits, c.dim) << "after setting " << c.set;
    }
    // Takes back the looping set in the second case. It has no dimension bit, so the sound stays
    // 2D for the voices below.
    ASSERT_EQ(wav->setMode(kModeLoopOff), kOK);

    // A 2D voice to the right plays centred until its channel turns 3D, and
    // a 3D one the other way round.
    Sound* wav3D = kit.Create(wavPath, kEngine3DMode);
    const Vector origin{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0}, right{3, 0, 0};
    ASSERT_EQ(kit.system->set3DListenerAttributes(0, &origin, &origin, &forward, &up), kOK);
    // The same position is given to each voice, so whether it is heard on the right depends on the
    // mode in force for that voice.
    const struct
    {
        Sound* sound;
        unsigned channelMode; // 0: none set
        bool placed;
    } voiceCases[] = {{wav, 0, false}, {wav, kMode3D, true}, {wav3D, 0, true}, {wav3D, SoundKit::kMode2D, false}};
    for (const auto& c : voiceCases)
    {
        SCOPED_TRACE(testing::Message() << (c.sound == wav ? "2D" : "3D") << " sound, channel mode " << c.channelMode);
        const std::vector<float> out = PlayAndRender(c.sound, 8192, [&](Channel& ch) {
            if (c.channelMode)
            {
                // A fatal assertion returns just from this lambda, so the render still runs after
                // a failure here.
                ASSERT_EQ(ch.setMode(c.channelMode), kOK);
            }
            ch.set3DAttributes(&right, nullptr);
        });
        const double left = ChannelRMS(out, 2, 0, 0, 8192), rightRMS = ChannelRMS(out, 2, 1, 0, 8192);
        if (c.placed)
        {
            EXPECT_GT(rightRMS, 2.0 * left + 0.01);
        }
        else
        {
            EXPECT_NEAR(left, rightRMS, 1e-6);
        }
    }
}

TEST_F(SoundKitTest, SetPositionMovesWhereTheVoicePlaysFrom)
{
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    // Long enough for the last frame compared below, 20000 + 2047.
    const std::vector<float> reference = PlayAndRender(wav, 24000);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &ch), kOK);
    // Lets the voice get going, so the move happens in the middle of playing and not before the
    // start.
    kit.Render(1000);
    ASSERT_EQ(ch.setPosition(20000, kTimeUnitPCM), kOK);
    unsigned position = 0;
    // Read before the next render, which would move the position on from 20000.
    ASSERT_EQ(ch.getPosition(&position, kTimeUnitPCM), kOK);
    EXPECT_EQ(position, 20000u);
    const std::vector<float> out = kit.Render(2048);
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_EQ(out[i * 2], reference[(20000 + i) * 2]) << "frame " << i;
    // The sound has frames 0 to 44099, so 44100 is the first position refused.
    EXPECT_EQ(ch.setPosition(kRate, kTimeUnitPCM), kErrInvalidParam); // past the end
}

TEST_F(SoundKitTest, DopplerShiftsAnApproachingSource)
{
    // Has to loop: raised by 340 / 306, one second of output uses 49000 frames of a sound that has
    // 44100. A second holds 440 whole cycles, so the loop point adds no jump.
    Sound* wav = kit.Create(wavPath, kMode3D | kModeLoopNormal);
    const Vector origin{0, 0, 0}, forward{0, 0, 1}, up{0, 1, 0};
    kit.system->set3DListenerAttributes(0, &origin, &origin, &forward, &up);
    kit.system->set3DSettings(1.0f, 1.0f, 1.0f);
    // The source is ahead and moves towards the listener at 34 units a second.
    const Vector position{0, 0, 10}, velocity{0, 0, -34};
    const struct
    {
        float level;
        // At a sound speed of 340 the pitch rises by 340 / (340 - 34), from 440 to about 488.9 Hz.
        // Doppler level 0 leaves it at 440.
        double hertz;
    } cases[] = {{1.0f, 440.0 * 340.0 / 306.0}, {0.0f, 440.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.level);
        Channel ch;
        ASSERT_EQ(kit.system->playSound(kChannelFree, wav, true, &ch), kOK);
        ch.set3DDopplerLevel(c.level);
        ch.set3DAttributes(&position, &velocity);
        ch.setPaused(false);
        // Crossings are counted between neighbouring frames, so the extra frame gives a full
        // second of pairs and the count can be read as hertz.
        const std::vector<float> out = kit.Render(kRate + 1);
        EXPECT_NEAR(RisingZeroCrossings(out, 2, 0, 0, kRate + 1), c.hertz, 1.0);
        ch.stop();
    }
}

TEST_F(SoundKitTest, NonFiniteValuesAreRefusedAndChangeNothing)
{
    Sound* wav = kit.Create(wavPath, kEngine3DMode);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, true, &ch), kOK);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad component is enough to refuse the whole vector.
    const Vector bad{0, nan, 0};
    EXPECT_EQ(ch.setVolume(inf), kErrInvalidParam);
    EXPECT_EQ(ch.setFrequency(nan), kErrInvalidParam);
    // The minimum given here is valid, yet the call must fail as a whole because of the maximum.
    EXPECT_EQ(ch.set3DMinMaxDistance(1, inf), kErrInvalidParam);
    EXPECT_EQ(ch.set3DAttributes(&bad, nullptr), kErrInvalidParam);
    EXPECT_EQ(ch.set3DAttributes(nullptr, &bad), kErrInvalidParam);
    EXPECT_EQ(kit.system->set3DListenerAttributes(0, &bad, nullptr, nullptr, nullptr), kErrInvalidParam);
    float volume = 0, frequency = 0, minD = 0, maxD = 0;
    ch.getVolume(&volume);
    ch.getFrequency(&frequency);
    ch.get3DMinMaxDistance(&minD, &maxD);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(frequency, static_cast<float>(kRate));
    // The maximum distance the voice had from the start; together with the volume and frequency
    // above it shows that the refused calls stored nothing.
    EXPECT_EQ(maxD, 10000.0f);
}

// ---------------------------------------------------------------------------
// Clock, lock and scheduling

TEST_F(SoundKitTest, ClockCountsRenderedFrames)
{
    // Nothing plays here, so the clock must follow the rendered frames and not the voices. The
    // difference is used, so the clock need not start at 0.
    const uint64_t start = kit.Clock();
    kit.Render(1000);
    kit.Render(441);
    EXPECT_EQ(kit.Clock() - start, 1441u);
}

// Two starts 441 frames apart, the second also at twice its base rate: its
// delay is still counted in output frames.
TEST_F(SoundKitTest, StartsHeldByTheLockAreSampleExact)
{
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    for (const float rightRate : {1.0f, 2.0f})
    {
        SCOPED_TRACE(rightRate);
        // Moves the clock on first, so that a start time wrongly taken as counted from the current
        // moment would show.
        kit.Render(777);
        // The clock stands still until the unlock, so both start times are set against the same
        // value.
        ASSERT_EQ(kit.system->lockDSP(), kOK);
        const uint64_t clock = kit.Clock();
        const struct
        {
            uint64_t delay;
            float pan;
            // Hard left and hard right give each start an output channel of its own, where its
            // first sound can be found. Counted in the sound's own frames, 1441 at double rate
            // would pass after about 720 output frames.
            float rate;
        } starts[] = {{1000, -1.0f, 1.0f}, {1441, 1.0f, rightRate}};
        Channel played[2];
        for (int i = 0; i < 2; ++i)
        {
            Channel& ch = played[i];
            ASSERT_EQ(kit.system->playSound(kChannelFree, wav, true, &ch), kOK);
            ch.setPan(starts[i].pan);
            ASSERT_EQ(ch.setFrequency(kRate * starts[i].rate), kOK);
            const uint64_t at = clock + starts[i].delay;
            // The start is an absolute clock value, passed as its high and low 32 bits.
            ASSERT_EQ(ch.setDelay(kDelayDSPClockStart, static_cast<unsigned>(at >> 32), static_cast<unsigned>(at)),
                      kOK);
            ASSERT_EQ(ch.setPaused(false), kOK);
        }
        ASSERT_EQ(kit.system->unlockDSP(), kOK);
        const std::vector<float> out = kit.Render(4096);
        const long left = FirstNonZeroFrame(out, 2, 0);
        const long right = FirstNonZeroFrame(out, 2, 1);
        ASSERT_GE(left, 0);
        EXPECT_GE(left, 1000);
        // The distance between the starts must be exact. The left start is checked just for not
        // being early, as the first frame of the sine is 0 and cannot be seen.
        EXPECT_EQ(right - left, 441);
        // Ends both voices, so they do not sound into the round with the other rate.
        for (Channel& ch : played)
            ch.stop();
    }
}

TEST_F(SoundKitTest, ALoopingSoundRepeatsWithoutItsDelay)
{
    // Four cycles of a 441-Hz sine: the loop point falls on a zero crossing.
    const std::string path = folder.Path("loop.wav");
    SineSpec spec;
    spec.frequency = 441.0;
    // One cycle of 441 Hz takes 100 frames at this rate, so 400 frames hold four.
    spec.seconds = 400.0 / kRate;
    ASSERT_TRUE(WriteSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, MakeSine(spec), 1, kRate));
    Sound* loop = kit.Create(path, SoundKit::kMode2D | kModeLoopNormal);
    ASSERT_NE(loop, nullptr);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, loop, true, &ch), kOK);
    const uint64_t at = kit.Clock() + 5000;
    ch.setDelay(kDelayDSPClockStart, static_cast<unsigned>(at >> 32), static_cast<unsigned>(at));
    ch.setPaused(false);
    // The 5000 frames of delay, then 30 rounds of the 400-frame loop.
    const std::vector<float> out = kit.Render(5000 + 400 * 30);
    const long first = FirstNonZeroFrame(out, 2, 0);
    ASSERT_GE(first, 5000);
    // After the silence the waveform repeats every 400 frames, never pausing.
    const size_t begin = 5000;
    // Compares each frame with the one a loop later, from the frame where the sound is due. If the
    // delay came back with the loop, silence would meet sound here.
    for (size_t i = begin; i + 400 < out.size() / 2; ++i)
        ASSERT_FLOAT_EQ(out[(i + 400) * 2], out[i * 2]) << "frame " << i;
    // A stretch of silence would also repeat, so the last loop must be audible as well.
    EXPECT_GT(ChannelRMS(out, 2, 0, out.size() / 2 - 400, out.size() / 2), 0.2);
}

TEST_F(SoundKitTest, ANegativeFrequencyHoldsTheVoiceSilentWhereItIs)
{
    Sound* wav = kit.Create(wavPath, kPlain2DMode);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &ch), kOK);
    kit.Render(5000);
    unsigned before = 0, after = 0;
    ASSERT_EQ(ch.getPosition(&before, kTimeUnitPCM), kOK);
    ASSERT_EQ(ch.setFrequency(-44100.0f), kOK);
    const std::vector<float> out = kit.Render(8192);
    // The first 1024 frames may still carry sound; after them each float must be exactly 0.
    for (size_t i = 1024 * 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i / 2;
    ASSERT_EQ(ch.getPosition(&after, kTimeUnitPCM), kOK);
    // Both positions are 5000, so the voice used up no frames while held, and it still counts as
    // playing with a valid handle.
    EXPECT_EQ(after, before);
    EXPECT_EQ(before, 5000u);
    bool playing = false;
    EXPECT_EQ(ch.isPlaying(&playing), kOK);
    EXPECT_TRUE(playing);
}

// The live stream's queue: the callback answers "not ready" until it holds a
// whole read.
struct LiveQueue
{
    std::deque<int16_t> samples;
    int notReadyAnswers = 0;
};

Result ReadLive(Sound* sound, void* data, unsigned int bytes)
{
    void* user = nullptr;
    // The queue arrives as the sound's user data, which the test puts into the info before
    // creating the sound.
    sound->getUserData(&user);
    auto* queue = static_cast<LiveQueue*>(user);
    // A read is served whole or not at all. A request for 8192 bytes needs 4096 samples; with
    // fewer, nothing is taken from the queue, so no sample is lost to a failed read.
    if (queue->samples.size() * 2 < bytes)
    {
        ++queue->notReadyAnswers;
        return kErrNotReady;
    }
    auto* out = static_cast<int16_t*>(data);
    for (unsigned i = 0; i < bytes / 2; ++i)
    {
        out[i] = queue->samples.front();
        queue->samples.pop_front();
    }
    return kOK;
}

TEST_F(SoundKitTest, ALiveStreamPlaysSilenceUntilItsReadSucceeds)
{
    LiveQueue queue;
    CreateSoundInfo info;
    info.format = kFormatPCM16;
    info.numChannels = 1;
    info.defaultFrequency = kRate;
    info.decodeBufferSize = 4096;
    info.pcmReadCallback = &ReadLive;
    info.userData = &queue;
    Sound* live = nullptr;
    // No name is given, because the samples come from the callback. Format, channels and rate must
    // then be in the info.
    ASSERT_EQ(kit.system->createSound(nullptr, SoundKit::kMode2D | kModeOpenUser | kModeCreateStream | kModeLoopNormal,
                                      &info, &live),
              kOK);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, live, false, &ch), kOK);
    const std::vector<float> silent = kit.Render(8192);
    // Shows that the silence comes from refused reads and not from a callback that was never
    // asked. The channel has to outlast them.
    EXPECT_GT(queue.notReadyAnswers, 0);
    EXPECT_EQ(FirstNonZeroFrame(silent, 2, 0), -1);
    // A full second is queued, more than the half second rendered next.
    for (float s : sine)
        queue.samples.push_back(static_cast<int16_t>(std::lrint(s * 32767.0f)));
    const std::vector<float> sounding = kit.Render(kRate / 2);
    const long first = FirstNonZeroFrame(sounding, 2, 0);
    ASSERT_GE(first, 0);
    // Starts 4096 frames after the first sound, so its onset is not part of the measurement. The
    // range need not hold whole cycles, which the tolerance covers.
    EXPECT_NEAR(ChannelRMS(sounding, 2, 0, static_cast<size_t>(first) + 4096, kRate / 2), SineRMS() * CentrePanGain(),
                0.02 * SineRMS());
    // The queue is a local that goes before the kit does, so the sound that reads from it has to
    // be released first.
    live->release();
    // The handle went with the sound.
    bool playing = true;
    EXPECT_EQ(ch.isPlaying(&playing), kErrInvalidHandle);
}

int g_DeviceListChanges = 0;
Result CountDeviceListChanges(System*, int type, void*, void*)
{
    // The system callback is given a type, and other types must not raise the count.
    if (type == kSystemCallbackDeviceListChanged)
        ++g_DeviceListChanges;
    return kOK;
}

TEST_F(SoundKitTest, ALostDeviceIsReportedAndTheVoicesMoveToTheNewOne)
{
    Sound* wav = kit.Create(wavPath, SoundKit::kMode2D | kModeLoopNormal);
    // Taken at full volume before the loss; the frames after the move are compared with it at half
    // that level.
    const std::vector<float> reference = PlayAndRender(wav, 8192);
    kit.system->setCallback(&CountDeviceListChanges);
    Channel ch;
    ASSERT_EQ(kit.system->playSound(kChannelFree, wav, false, &ch), kOK);
    ch.setVolume(0.5f);
    kit.Render(3000);
    ASSERT_EQ(kit.system->simulateDeviceLoss(), kOK);
    // Cleared after the loss and before the updates, so the count covers what update reports. Two
    // updates must give one report, not one each.
    g_DeviceListChanges = 0;
    kit.system->update();
    kit.system->update();
    EXPECT_EQ(g_DeviceListChanges, 1);
    ASSERT_EQ(kit.system->setDriver(0), kOK);
    // Same channel, same volume, and the waveform goes on where it was.
    float volume = 0;
    ASSERT_EQ(ch.getVolume(&volume), kOK);
    EXPECT_EQ(volume, 0.5f);
    const std::vector<float> after = kit.Render(2048);
    // The 3000 frames rendered before the loss must be neither repeated nor skipped, so frame 0 on
    // the new device is frame 3000 of the sound.
    for (size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(after[i * 2], 0.5f * reference[(3000 + i) * 2], 1e-6f) << "frame " << i;
    // After the move to the new device, a further update must not report the old loss again.
    kit.system->update();
    EXPECT_EQ(g_DeviceListChanges, 1);
}

// ---------------------------------------------------------------------------
// No device at all (ALSOFT_DRIVERS names no backend): the no-sound output
// renders as much as the engine clock advanced.

TEST(SoundKitNoDevice, NoSoundOutputFollowsTheSteppedClock)
{
    InitializeEngineClassesForTests(&RegisterAudioClasses);
    // Each step is 0.02 seconds, which is 882 frames at 44100 Hz. The clock is declared before the
    // scope that installs it, so it outlives that scope.
    SteppedClockSource clock(0.02);
    ScopedClockSource scoped(clock);
    System* system = nullptr;
    ASSERT_EQ(System_Create(&system), kOK);
    // Starts at -1, so the 0 checked below must have been written by the call. It holds when the
    // environment leaves OpenAL Soft without a backend.
    int drivers = -1;
    ASSERT_EQ(system->getNumDrivers(&drivers), kOK);
    EXPECT_EQ(drivers, 0);
    ASSERT_EQ(system->setOutput(kOutputNoSound), kOK);
    ASSERT_EQ(system->init(100, 0, nullptr), kOK);
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    const uint64_t before = (static_cast<uint64_t>(hi) << 32) | lo;
    for (int i = 0; i < 50; ++i)
    {
        clock.Step();
        // With this output, update is what moves the sound on: it renders the frames for the time
        // that passed since the last one.
        ASSERT_EQ(system->update(), kOK);
    }
    system->getDSPClock(&hi, &lo);
    // 50 steps make exactly 44100 frames. Rounding in the single steps must not add up to a frame
    // too many or too few.
    EXPECT_EQ(((static_cast<uint64_t>(hi) << 32) | lo) - before, 50u * 882u);
    system->close();
    system->release();
}

} // namespace
