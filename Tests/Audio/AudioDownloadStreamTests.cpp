// Clips streamed from a download on the real kit (loopback output): a whole
// WAV decoded sample for sample, MPEG audio and Ogg Vorbis sounding while
// their download is still arriving, a stream that catches up with its
// download, looping over a progressive stream, and the size hint that must
// not size an allocation.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/Audio/TestDownload.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

using namespace SoundKit;
using namespace SoundKitTest;
using namespace AudioTest;

// The largest single allocation while a test watches: every malloc, calloc
// and realloc of the process (the decoders are C libraries).
namespace
{
std::atomic<bool> g_WatchAllocations{false};
std::atomic<size_t> g_LargestAllocation{0};

void NoteAllocation(size_t bytes)
{
    if (!g_WatchAllocations.load(std::memory_order_relaxed))
        return;
    size_t largest = g_LargestAllocation.load(std::memory_order_relaxed);
    while (bytes > largest && !g_LargestAllocation.compare_exchange_weak(largest, bytes))
    {
    }
}
} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc; their runtime reports each allocation to a hook
// (declared here: g++ ships the runtime without its interface headers).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
namespace
{
void SanitizerMallocHook(const volatile void*, size_t bytes)
{
    NoteAllocation(bytes);
}
void SanitizerFreeHook(const volatile void*)
{
}
const int g_HooksInstalled = __sanitizer_install_malloc_and_free_hooks(SanitizerMallocHook, SanitizerFreeHook);
} // namespace
#else
extern "C"
{
    void* __libc_malloc(size_t bytes) noexcept;
    void* __libc_calloc(size_t count, size_t bytes) noexcept;
    void* __libc_realloc(void* pointer, size_t bytes) noexcept;

    // NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    void* malloc(size_t bytes) noexcept
    {
        NoteAllocation(bytes);
        return __libc_malloc(bytes);
    }
    void* calloc(size_t count, size_t bytes) noexcept
    {
        NoteAllocation(count * bytes);
        return __libc_calloc(count, bytes);
    }
    void* realloc(void* pointer, size_t bytes) noexcept
    {
        NoteAllocation(bytes);
        return __libc_realloc(pointer, bytes);
    }
    // NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
}
#endif

namespace
{

constexpr int kAudioDownloadStreamRate = 44100;

AudioClip* AudioDownloadStreamMakeClip()
{
    return static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
}

struct Fixture
{
    std::vector<float> samples; // what was encoded
    std::vector<uint8_t> bytes; // the file
};

Fixture SineFixture(const SoundFolder& folder, const std::string& name, int format, double seconds)
{
    SineSpec spec;
    spec.seconds = seconds;
    spec.sampleRate = kAudioDownloadStreamRate;
    Fixture f;
    f.samples = MakeSine(spec);
    if (WriteSound(folder.Path(name), format, f.samples, 1, kAudioDownloadStreamRate))
        f.bytes = ReadFile(folder.Path(name));
    return f;
}

// Noise keeps the lossy encoders' bytes spread evenly over time (a pure
// tone compresses to almost nothing beyond the headers).
Fixture NoiseFixture(const SoundFolder& folder, const std::string& name, int format, double seconds)
{
    Fixture f;
    f.samples.resize(static_cast<size_t>(seconds * kAudioDownloadStreamRate));
    uint32_t state = 12345;
    for (float& sample : f.samples)
    {
        state = state * 1664525u + 1013904223u;
        sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.9f;
    }
    if (WriteSound(folder.Path(name), format, f.samples, 1, kAudioDownloadStreamRate))
        f.bytes = ReadFile(folder.Path(name));
    return f;
}

// Frames of one channel from `begin` on that are not exactly 0.
size_t NonZeroFrom(const std::vector<float>& frames, size_t begin)
{
    size_t count = 0;
    for (size_t i = begin; i < frames.size() / 2; ++i)
        count += frames[i * 2] != 0.0f ? 1 : 0;
    return count;
}

class DownloadStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
    }
    void TearDown() override
    {
        DestroyEverything();
        if (m_Download)
        {
            EXPECT_EQ(m_Download->UnlockedReads(), 0) << "downloaded bytes read outside the lock";
            m_Download->Release();
        }
    }

    // A 2D clip linked to a new download holding `count` of the bytes.
    AudioClip* Link(const Fixture& f, int type, size_t count, float progress, bool progressive)
    {
        m_Download = new TestDownload();
        m_Download->Retain();
        m_Download->Feed(f.bytes.data(), count, progress);
        AudioClip* clip = AudioDownloadStreamMakeClip();
        clip->m_Type = type;
        clip->m_3D = false;
        clip->SetDownload(m_Download, progressive);
        return clip;
    }

    static std::vector<float> Play(AudioClip& clip, unsigned frames)
    {
        Channel channel = clip.CreateChannel();
        if (channel.IsNull() || channel.setPaused(false) != kOK)
            return {};
        return LoopbackKitScope::Render(frames);
    }

    LoopbackKitScope m_Scope;
    SoundFolder m_Folder;
    AudioManager* m_Manager = nullptr;
    TestDownload* m_Download = nullptr;
};

TEST_F(DownloadStreamTest, AWholeDownloadWaitsForProgressOneThenPlaysEverySampleOfTheWAV)
{
    const Fixture wav = SineFixture(m_Folder, "whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    ASSERT_FALSE(wav.bytes.empty());
    const size_t half = wav.bytes.size() / 2;
    AudioClip* clip = Link(wav, kTypeWAV, half, 0.5f, false);
    EXPECT_FALSE(clip->EnsureLoaded());
    EXPECT_EQ(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kNotLoaded);
    EXPECT_TRUE(clip->CreateChannel().IsNull());

    m_Download->Feed(wav.bytes.data() + half, wav.bytes.size() - half, 1.0f);
    ASSERT_TRUE(clip->EnsureLoaded());
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoaded);
    EXPECT_EQ(clip->GetFrequency(), kAudioDownloadStreamRate);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_FLOAT_EQ(clip->GetLength(), 0.5f);

    const size_t length = wav.samples.size();
    const std::vector<float> frames = Play(*clip, static_cast<unsigned>(length + 4410));
    ASSERT_EQ(frames.size(), (length + 4410) * 2);
    // 16-bit samples as the decoder reads them back, through the centre pan.
    const float gain = CentrePanGain();
    size_t wrong = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const float expected = std::round(wav.samples[i] * 32767.0f) / 32768.0f * gain;
        if (std::fabs(frames[i * 2] - expected) > 2e-5f || std::fabs(frames[i * 2 + 1] - expected) > 2e-5f)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << length << " frames";
    EXPECT_EQ(NonZeroFrom(frames, length), 0u) << "something after the end of the file";
}

TEST_F(DownloadStreamTest, ProgressiveMPEGAndVorbisSoundWithUnderHalfTheirBytesThenStallIntoSilence)
{
    struct Case
    {
        const char* name;
        int format;
        int type;
    };
    const Case cases[] = {
        {"progressive.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kTypeMPEG},
        {"progressive.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kTypeOggVorbis},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Fixture f = NoiseFixture(m_Folder, c.name, c.format, 4.0);
        ASSERT_FALSE(f.bytes.empty());
        // Four tenths of the bytes: about 1.6 s of sound.
        const size_t received = f.bytes.size() * 4 / 10;
        AudioClip* clip = Link(f, c.type, received, 0.4f, true);
        ASSERT_TRUE(clip->EnsureLoaded());
        ASSERT_NE(clip->GetSound(), nullptr);
        EXPECT_EQ(clip->GetFrequency(), kAudioDownloadStreamRate);

        Channel channel = clip->CreateChannel();
        ASSERT_FALSE(channel.IsNull());
        ASSERT_EQ(channel.setPaused(false), kOK);
        const std::vector<float> early = LoopbackKitScope::Render(kAudioDownloadStreamRate / 2);
        EXPECT_GT(ChannelRMS(early, 2, 0, kAudioDownloadStreamRate / 8, kAudioDownloadStreamRate / 2),
                  0.15 * CentrePanGain())
            << "not sounding";

        // Nothing more arrives: the stream plays what came and then ends,
        // silent from there on instead of repeating what it had.
        const std::vector<float> rest = LoopbackKitScope::Render(static_cast<unsigned>(3.5 * kAudioDownloadStreamRate));
        EXPECT_GT(ChannelRMS(rest, 2, 0, 0, kAudioDownloadStreamRate / 2), 0.15 * CentrePanGain());
        EXPECT_EQ(NonZeroFrom(rest, 2 * kAudioDownloadStreamRate), 0u) << "sound after the bytes ran out";
        bool playing = true;
        EXPECT_EQ(channel.isPlaying(&playing), kErrInvalidHandle) << "the stalled sound did not end";

        // The rest arrives: the next play is a new sound over all of it.
        m_Download->Feed(f.bytes.data() + received, f.bytes.size() - received, 1.0f);
        const std::vector<float> whole = Play(*clip, static_cast<unsigned>(3.5 * kAudioDownloadStreamRate));
        EXPECT_GT(ChannelRMS(whole, 2, 0, static_cast<size_t>(2.5 * kAudioDownloadStreamRate),
                             static_cast<size_t>(3.5 * kAudioDownloadStreamRate)),
                  0.15 * CentrePanGain())
            << "the new sound stopped where the old bytes ended";

        Object::Destroy(clip);
        EXPECT_EQ(m_Download->GetAudioClip(), nullptr);
        EXPECT_EQ(m_Download->UnlockedReads(), 0);
        m_Download->Release();
        m_Download = nullptr;
    }
}

TEST_F(DownloadStreamTest, ALoopingProgressiveStreamStartsAgainAtTheEndOfACompleteDownloadOnly)
{
    struct Case
    {
        const char* name;
        int format;
        int type;
    };
    const Case cases[] = {
        {"loop.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kTypeMPEG},
        {"loop.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kTypeOggVorbis},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Fixture f = NoiseFixture(m_Folder, c.name, c.format, 0.5);
        ASSERT_FALSE(f.bytes.empty());
        auto playLooping = [](AudioClip& clip) {
            Channel channel = clip.CreateChannel();
            EXPECT_FALSE(channel.IsNull());
            // As a looping source sets its channel.
            EXPECT_EQ(channel.setMode(kModeLoopNormal), kOK);
            EXPECT_EQ(channel.setPaused(false), kOK);
            return channel;
        };

        // The whole file has come: half a second of sound, heard over and over.
        AudioClip* whole = Link(f, c.type, f.bytes.size(), 1.0f, true);
        ASSERT_TRUE(whole->EnsureLoaded());
        Channel looping = playLooping(*whole);
        const std::vector<float> heard = LoopbackKitScope::Render(2 * kAudioDownloadStreamRate);
        for (size_t half = 0; half < 4; ++half)
            EXPECT_GT(
                ChannelRMS(heard, 2, 0, half * kAudioDownloadStreamRate / 2, (half + 1) * kAudioDownloadStreamRate / 2),
                0.15 * CentrePanGain())
                << "half second " << half;
        bool playing = false;
        EXPECT_EQ(looping.isPlaying(&playing), kOK);
        EXPECT_TRUE(playing);
        looping.stop();
        Object::Destroy(whole);
        m_Download->Release();

        // Still arriving: catching up with the bytes is no end of the file,
        // and the play does not start again from the beginning.
        // Four tenths of two seconds: about 0.8 s of sound.
        const Fixture longer = NoiseFixture(m_Folder, std::string("long-") + c.name, c.format, 2.0);
        ASSERT_FALSE(longer.bytes.empty());
        AudioClip* partial = Link(longer, c.type, longer.bytes.size() * 4 / 10, 0.4f, true);
        ASSERT_TRUE(partial->EnsureLoaded());
        playLooping(*partial);
        const std::vector<float> stalled = LoopbackKitScope::Render(2 * kAudioDownloadStreamRate);
        EXPECT_GT(ChannelRMS(stalled, 2, 0, kAudioDownloadStreamRate / 8, kAudioDownloadStreamRate / 2),
                  0.15 * CentrePanGain());
        EXPECT_EQ(NonZeroFrom(stalled, kAudioDownloadStreamRate), 0u) << "the bytes so far played again";
        Object::Destroy(partial);
        EXPECT_EQ(m_Download->UnlockedReads(), 0);
        m_Download->Release();
        m_Download = nullptr;
    }
}

TEST_F(DownloadStreamTest, ASizeEstimatedFromProgressZeroAllocatesNothingByIt)
{
    const Fixture f = SineFixture(m_Folder, "unknown-length.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2.0);
    ASSERT_FALSE(f.bytes.empty());
    // A server that announced no length: progress stays 0 while bytes come.
    AudioClip* clip = Link(f, kTypeMPEG, f.bytes.size(), 0.0f, true);
    unsigned int size = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
    ASSERT_EQ(AudioClip::DownloadOpenCallback(reinterpret_cast<const char*>(m_Download), 0, &size, &handle, &cursor),
              kOK);
    EXPECT_EQ(size, 0xFFFFFFFFu);
    AudioClip::DownloadCloseCallback(handle, cursor);

    g_LargestAllocation = 0;
    g_WatchAllocations = true;
    ASSERT_TRUE(clip->EnsureLoaded());
    const std::vector<float> frames = Play(*clip, kAudioDownloadStreamRate);
    g_WatchAllocations = false;
    EXPECT_GT(ChannelRMS(frames, 2, 0, kAudioDownloadStreamRate / 8, kAudioDownloadStreamRate), 0.25 * CentrePanGain());
    EXPECT_GT(g_LargestAllocation.load(), 0u) << "the allocation hook saw nothing";
    EXPECT_LE(g_LargestAllocation.load(), size_t(1) << 20);
}

TEST_F(DownloadStreamTest, ADownloadThatCannotSeekIsNoWAVAndAnOpenBeforeAnyByteIsTriedAgain)
{
    // WAV needs seeking, which a progressive download refuses: the kit's
    // "unsupported format", stored as the last error.
    const Fixture wav = SineFixture(m_Folder, "progressive.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    AudioClip* wavClip = Link(wav, kTypeWAV, wav.bytes.size(), 0.9f, true);
    EXPECT_FALSE(wavClip->EnsureLoaded());
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrFormat);
    Object::Destroy(wavClip);
    m_Download->Release();

    // No byte yet: the sound is made, its play waits silently, and starts
    // once bytes have come.
    const Fixture mp3 = SineFixture(m_Folder, "late.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2.0);
    AudioClip* clip = Link(mp3, kTypeMPEG, 0, 0.0f, true);
    ASSERT_TRUE(clip->EnsureLoaded());
    Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    ASSERT_EQ(channel.setPaused(false), kOK);
    const std::vector<float> waiting = LoopbackKitScope::Render(kAudioDownloadStreamRate / 4);
    EXPECT_EQ(NonZeroFrom(waiting, 0), 0u);
    bool playing = false;
    EXPECT_EQ(channel.isPlaying(&playing), kOK) << "the waiting play was dropped";
    m_Download->Feed(mp3.bytes.data(), mp3.bytes.size(), 1.0f);
    const std::vector<float> heard = LoopbackKitScope::Render(kAudioDownloadStreamRate);
    EXPECT_GT(ChannelRMS(heard, 2, 0, kAudioDownloadStreamRate / 2, kAudioDownloadStreamRate), 0.25 * CentrePanGain());
}

} // namespace
