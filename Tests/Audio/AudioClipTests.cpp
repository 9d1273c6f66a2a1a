// Audio clips: their stored form, how each kind becomes a kit sound (on the
// loopback kit, so what they play is rendered), the stream pool and the
// hardware-decoded stream (on the recording kit), clips in the streaming
// resource image, and live streams.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/SaveAndLoadHelper.h"
#include "Runtime/Serialize/BinaryWriter.h"
#include "Runtime/Serialize/BlockMemoryCacher.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"
#include "Tools/DataBuilder/AudioData.h"
#include "Tools/DataBuilder/PlayerDataBuilder.h"
#include "Tools/DataBuilder/SerializedFileWriter.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace SoundKit;
using namespace SoundKitTest;
using namespace AudioTest;

namespace
{

AudioClip* AudioClipMakeClip()
{
    return static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
}

std::vector<uint8_t> SineFile(const SoundFolder& folder, const std::string& name, int format, double seconds)
{
    SineSpec spec;
    spec.seconds = seconds;
    const std::string path = folder.Path(name);
    if (!WriteSound(path, format, MakeSine(spec), 1, 44100))
        return {};
    return ReadFile(path);
}

// What a 2D clip's first play renders over `frames` frames.
std::vector<float> PlayAndRender(AudioClip& clip, unsigned frames)
{
    Channel channel = clip.CreateChannel();
    if (channel.IsNull())
        return {};
    channel.setPaused(false);
    return LoopbackKitScope::Render(frames);
}

// The clip's stream with its data array in the streaming side file (as the
// data builder writes it), the side file's bytes in `image`.
std::vector<uint8_t> WriteWithStreamingImage(AudioClip& clip, std::vector<uint8_t>& image)
{
    BlockMemoryCacher cache;
    BinaryWriter writer(0, -2);
    writer.SetResourceImageSink(ResourceImage::kStreamingResourceImage, &image);
    writer.GetCacheWriter().Init(cache);
    clip.VirtualWriteFields(writer);
    writer.GetCacheWriter().Finish();
    std::vector<uint8_t> bytes(cache.GetSize());
    cache.ReadDirect(bytes.data(), 0, bytes.size());
    return bytes;
}

class AudioClipLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
    }
    void TearDown() override { DestroyEverything(); }

    LoopbackKitScope m_Scope;
    SoundFolder m_Folder;
    AudioManager* m_Manager = nullptr;
};

TEST_F(AudioClipLoopbackTest, EachKindBecomesItsSoundAndFreesOrKeepsItsData)
{
    struct Case
    {
        const char* name;
        int sndfileFormat;
        int type;
        int32_t stream;
        unsigned modeBits; // besides the base 0x4008042 | 0x10
        bool keepsData;
    };
    const Case cases[] = {
        {"decoded.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kTypeWAV, 0, 0x800, false},
        {"compressed.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kTypeMPEG, 1, 0xA00, false},
        {"compressed.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kTypeWAV, 1, 0xA00, false},
        {"streamed.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kTypeOggVorbis, 1, 0x880, true},
        {"streamed.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kTypeFLAC, 1, 0x880, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AudioClip* clip = AudioClipMakeClip();
        clip->m_AudioData = SineFile(m_Folder, c.name, c.sndfileFormat, 1.5);
        ASSERT_FALSE(clip->m_AudioData.empty());
        clip->m_Type = c.type;
        clip->m_Stream = c.stream;
        const size_t bytes = clip->m_AudioData.size();
        EXPECT_EQ(clip->GetCreationMode(), 0x4008042u | 0x10u | c.modeBits);
        ASSERT_TRUE(clip->LoadSound());
        unsigned mode = 0;
        ASSERT_EQ(clip->GetSound()->getMode(&mode), kOK);
        EXPECT_EQ(mode & (kModeCreateStream | kModeCreateCompressedSample), c.modeBits & 0x280);
        EXPECT_EQ(clip->m_AudioData.size(), c.keepsData ? bytes : 0u);
        EXPECT_EQ(clip->GetMemorySize(), c.stream == 1 ? clip->m_AudioData.capacity() : 0u);
        EXPECT_NEAR(clip->GetLength(), 1.5f, 0.03f);
        EXPECT_EQ(clip->GetFrequency(), 44100);
        EXPECT_EQ(clip->GetChannelCount(), 1);
        EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoaded);
        Object::Destroy(clip);
    }

    // A 2D clip's base mode; a WAV clip's length is exact.
    AudioClip* clip = AudioClipMakeClip();
    clip->m_3D = false;
    clip->m_Type = kTypeWAV;
    clip->m_AudioData = SineFile(m_Folder, "exact.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.5);
    EXPECT_EQ(clip->GetCreationMode(), 0x4008842u | 0x8u);
    ASSERT_TRUE(clip->LoadSound());
    EXPECT_EQ(clip->GetLength(), 1.5f);
    const std::vector<float> frames = PlayAndRender(*clip, 4410);
    EXPECT_NEAR(ChannelRMS(frames, 2, 0, 0, 4410), 0.5 / std::sqrt(2.0) * CentrePanGain(), 0.01);

    // No data and no range: no sound and length 0; a live clip's length is 0.
    AudioClip* empty = AudioClipMakeClip();
    EXPECT_FALSE(empty->LoadSound());
    EXPECT_EQ(empty->GetSound(), nullptr);
    EXPECT_EQ(empty->GetLength(), 0);
    EXPECT_EQ(empty->GetLoadState(), AudioClip::kNotLoaded);
    EXPECT_TRUE(empty->CreateChannel().IsNull());
    AudioClip* live = AudioClipMakeClip();
    live->SetLiveStream(true);
    ASSERT_TRUE(live->EnsureLoaded());
    EXPECT_NE(live->GetSound(), nullptr);
    EXPECT_EQ(live->GetLength(), 0);
}

TEST_F(AudioClipLoopbackTest, AClipInTheStreamingImageRecordsItsRangeAndPlaysLikeTheInlineClip)
{
    const std::vector<uint8_t> wav = SineFile(m_Folder, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    AudioClip* inlineClip = AudioClipMakeClip();
    inlineClip->m_3D = false;
    inlineClip->m_Type = kTypeWAV;
    inlineClip->m_Stream = AudioClip::kStreamFromImage;
    inlineClip->m_AudioData = wav;
    // Without a side file the data stays inline.
    const std::vector<uint8_t> inlineBytes = WriteObject(*inlineClip);
    AudioClip* inlineCopy = AudioClipMakeClip();
    EXPECT_EQ(ReadObject(*inlineCopy, inlineBytes), inlineBytes.size());
    EXPECT_EQ(inlineCopy->m_AudioData, wav);
    EXPECT_TRUE(inlineCopy->GetStreamedPath().empty());

    // Something before the clip's range in the side file, so the offset counts.
    std::vector<uint8_t> image(12, 0xEE);
    const std::vector<uint8_t> bytes = WriteWithStreamingImage(*inlineClip, image);
    ASSERT_EQ(image.size(), 12 + wav.size());
    const std::string imagePath = m_Folder.Path("level0.streamingResourceImage");
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    ResourceImage streaming;
    streaming.Load(imagePath, true);
    ResourceImageGroup images;
    images.images[ResourceImage::kStreamingResourceImage] = &streaming;

    AudioClip* streamed = AudioClipMakeClip();
    EXPECT_EQ(ReadObject(*streamed, bytes, 0, &images), bytes.size());
    EXPECT_EQ(streamed->GetStreamedPath(), imagePath);
    EXPECT_EQ(streamed->GetStreamedOffset(), 12u);
    EXPECT_EQ(streamed->GetStreamedSize(), wav.size());
    EXPECT_TRUE(streamed->m_AudioData.empty());
    EXPECT_EQ(streamed->GetCreationMode() & kModeCreateStream, unsigned(kModeCreateStream));
    ASSERT_TRUE(streamed->LoadSound());
    ASSERT_TRUE(inlineCopy->LoadSound());

    const std::vector<float> fromImage = PlayAndRender(*streamed, 11025);
    streamed->UnloadSound();
    const std::vector<float> fromInline = PlayAndRender(*inlineCopy, 11025);
    ASSERT_EQ(fromImage.size(), fromInline.size());
    EXPECT_GT(ChannelRMS(fromInline, 2, 0, 0, 11025), 0.1);
    EXPECT_EQ(fromImage, fromInline);
}

// A side file whose clip range holds no sound (zeroed): the clip is named once
// with the image, however often it is played, and plays nothing. A streamed
// clip whose 4 bytes are inline (no side file) is not taken for a reference.
TEST_F(AudioClipLoopbackTest, AStreamedRangeThatIsNoSoundIsNamedOnceAndPlaysNothing)
{
    const std::vector<uint8_t> wav = SineFile(m_Folder, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.5);
    AudioClip* clip = AudioClipMakeClip();
    clip->m_3D = false;
    clip->m_Type = kTypeWAV;
    clip->m_Stream = AudioClip::kStreamFromImage;
    clip->m_AudioData = wav;
    clip->SetName("Theme");
    std::vector<uint8_t> image(8, 0xEE);
    const std::vector<uint8_t> bytes = WriteWithStreamingImage(*clip, image);
    std::fill(image.begin(), image.end(), 0);
    const std::string imagePath = m_Folder.Path("level0.streamingResourceImage");
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    ResourceImage streaming;
    streaming.Load(imagePath, true);
    ResourceImageGroup images;
    images.images[ResourceImage::kStreamingResourceImage] = &streaming;

    AudioClip* zeroed = AudioClipMakeClip();
    LogLines log;
    EXPECT_EQ(ReadObject(*zeroed, bytes, 0, &images), bytes.size());
    EXPECT_EQ(zeroed->GetStreamedSize(), wav.size()); // the range itself is whole
    EXPECT_FALSE(zeroed->LoadSound());
    for (int play = 0; play < 3; ++play)
        EXPECT_TRUE(zeroed->CreateChannel().IsNull());
    EXPECT_EQ(log.Count("Resource image '" + imagePath + "' is damaged: AudioClip 'Theme' finds no sound it can " +
                        "decode in its " + std::to_string(wav.size()) + " bytes at 8; it plays nothing."),
              1);
    EXPECT_EQ(log.Get().size(), 1u);

    AudioClip* tiny = AudioClipMakeClip();
    tiny->m_Stream = AudioClip::kStreamFromImage;
    tiny->m_AudioData = {1, 2, 3, 4};
    const std::vector<uint8_t> tinyBytes = WriteObject(*tiny);
    AudioClip* tinyCopy = AudioClipMakeClip();
    EXPECT_EQ(ReadObject(*tinyCopy, tinyBytes), tinyBytes.size());
    EXPECT_EQ(tinyCopy->m_AudioData, tiny->m_AudioData);
    EXPECT_EQ(log.Get().size(), 1u);
}

TEST_F(AudioClipLoopbackTest, ALiveClipPlaysSilenceUntilEnoughIsQueuedThenTheQueuedSamples)
{
    AudioClip* clip = AudioClipMakeClip();
    clip->m_3D = false;
    clip->SetLiveStream(true);
    ASSERT_TRUE(clip->EnsureLoaded());
    EXPECT_EQ(clip->GetFrequency(), 22050);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    Sound* sound = clip->GetSound();
    unsigned mode = 0;
    sound->getMode(&mode);
    EXPECT_EQ(mode & (kModeOpenUser | kModeCreateStream), unsigned(kModeOpenUser | kModeCreateStream));

    // Fewer bytes queued than asked: not ready, and nothing is taken.
    const std::vector<int16_t> half(100, 8000);
    clip->QueueLivePCM(reinterpret_cast<const uint8_t*>(half.data()), half.size() * 2);
    std::vector<uint8_t> buffer(400);
    EXPECT_EQ(AudioClip::LivePCMReadCallback(sound, buffer.data(), 400), kErrNotReady);
    EXPECT_EQ(AudioClip::LivePCMReadCallback(sound, buffer.data(), 200), kOK);
    EXPECT_EQ(std::memcmp(buffer.data(), half.data(), 200), 0);
    EXPECT_EQ(AudioClip::LivePCMReadCallback(sound, buffer.data(), 1), kErrNotReady);

    Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    channel.setPaused(false);
    const std::vector<float> silent = LoopbackKitScope::Render(4410);
    EXPECT_EQ(FirstNonZeroFrame(silent, 2, 0), -1);

    // A second of a constant level: once queued it is heard.
    const std::vector<int16_t> second(22050, 16384);
    clip->QueueLivePCM(reinterpret_cast<const uint8_t*>(second.data()), second.size() * 2);
    const std::vector<float> heard = LoopbackKitScope::Render(22050);
    EXPECT_GT(ChannelRMS(heard, 2, 0, 11025, 22050), 0.3 * CentrePanGain());
}

class AudioClipRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        m_Kit.calls.clear();
    }
    void TearDown() override { DestroyEverything(); }

    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
};

TEST_F(AudioClipRecordingTest, SoftwareStreamsPoolOneSoundPerSimultaneousPlay)
{
    AudioClip* clip = AudioClipMakeClip();
    clip->m_Type = kTypeOggVorbis;
    clip->m_Stream = AudioClip::kCompressedInMemory;
    clip->m_AudioData.assign(100, 7);
    ASSERT_TRUE(clip->LoadSound());
    ASSERT_EQ(clip->GetStreamPoolSize(), 1u);

    std::vector<Channel> channels;
    for (int i = 0; i < 3; ++i)
        channels.push_back(clip->CreateChannel());
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound").size(), 3u); // the load's and two more
    EXPECT_EQ(clip->GetStreamPoolSize(), 3u);
    for (const Channel& c : channels)
    {
        ASSERT_FALSE(c.IsNull());
        EXPECT_TRUE(m_Kit.StateOf(c)->paused);
        EXPECT_EQ(m_Kit.StateOf(c)->mode, unsigned(kMode3D));
    }
    EXPECT_NE(m_Kit.StateOf(channels[0])->sound, m_Kit.StateOf(channels[1])->sound);

    // The first ends: the fourth play reuses its sound.
    m_Kit.Finish(channels[0]);
    const Channel fourth = clip->CreateChannel();
    ASSERT_FALSE(fourth.IsNull());
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound").size(), 3u);
    EXPECT_EQ(static_cast<Sound*>(m_Kit.StateOf(fourth)->sound), clip->GetStreamPoolSound(0));

    // Unloading stops every play and releases every pooled sound.
    clip->UnloadSound();
    EXPECT_EQ(m_Kit.CallsStartingWith("Sound::release").size(), 3u);
    EXPECT_TRUE(m_Kit.sounds.empty());
    EXPECT_EQ(clip->GetStreamPoolSize(), 0u);
}

TEST_F(AudioClipRecordingTest, AHardwareDecodedStreamIsMadeAtPlayAndANewPlayCutsTheOld)
{
    AudioClip* clip = AudioClipMakeClip();
    clip->m_Type = kTypeMPEG;
    clip->m_UseHardware = true;
    clip->m_Stream = AudioClip::kCompressedInMemory;
    clip->m_AudioData.assign(100, 7);
    // Compressed-sample MPEG is not a stream: to get one, a type outside the list.
    clip->m_Type = kTypeOggVorbis;
    ASSERT_TRUE(clip->LoadSound());
    EXPECT_EQ(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetStreamPoolSize(), 0u);
    EXPECT_EQ(m_Kit.CallsStartingWith("Sound::release").size(), 1u);

    const Channel first = clip->CreateChannel();
    ASSERT_FALSE(first.IsNull());
    const Channel second = clip->CreateChannel();
    ASSERT_FALSE(second.IsNull());
    EXPECT_EQ(m_Kit.StateOf(first), nullptr); // cut
    EXPECT_NE(m_Kit.StateOf(second), nullptr);
    EXPECT_EQ(m_Kit.sounds.size(), 1u);
    EXPECT_FALSE(static_cast<RecordingSound*>(clip->GetSound())->info.softwareDecoding);
}

TEST_F(AudioClipRecordingTest, RefusedDataIsTriedOnceMoreAsMPEGAndAFailureLeavesNoSoundAndNoLine)
{
    AudioClip* clip = AudioClipMakeClip();
    clip->m_Type = kTypeWAV;
    clip->m_AudioData.assign(100, 7);
    m_Kit.Fail("createSound", kErrFormat, 1);
    ASSERT_TRUE(clip->LoadSound());
    EXPECT_EQ(
        m_Kit.CallsStartingWith("createSound"),
        (std::vector<std::string>{"createSound <memory> 67143762 20 100", "createSound <memory> 67143762 13 100"}));

    AudioClip* refused = AudioClipMakeClip();
    refused->m_AudioData.assign(100, 7);
    LogLines log;
    m_Kit.Fail("createSound", kErrFileNotFound, 1);
    EXPECT_FALSE(refused->LoadSound());
    EXPECT_EQ(refused->GetSound(), nullptr);
    EXPECT_EQ(refused->GetLoadState(), AudioClip::kNotLoaded);
    EXPECT_EQ(refused->m_AudioData.size(), 100u); // kept for a later try
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrFileNotFound);
    EXPECT_TRUE(refused->CreateChannel().IsNull());
    EXPECT_EQ(log.Get().size(), 0u);
}

TEST_F(AudioClipRecordingTest, AStreamedRangeOutsideItsFileIsRefusedBeforeTheKitOpensIt)
{
    SoundFolder folder;
    AudioClip* clip = AudioClipMakeClip();
    clip->m_Type = kTypeWAV;
    clip->m_Stream = AudioClip::kStreamFromImage;
    clip->m_AudioData.assign(100, 7);
    std::vector<uint8_t> image(20, 0);
    const std::vector<uint8_t> bytes = WriteWithStreamingImage(*clip, image);
    const std::string imagePath = folder.Path("level0.streamingResourceImage");
    std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    ResourceImage streaming;
    streaming.Load(imagePath, true);
    ResourceImageGroup images;
    images.images[ResourceImage::kStreamingResourceImage] = &streaming;

    // "ri_size" and "ri_offset" close the stream. A range past the side
    // file's 120 bytes is refused as the clip is read: the error names the
    // file and the clip, which keeps no range and plays nothing.
    struct Damage
    {
        size_t at;
        uint32_t value;
        const char* asked;
    };
    const size_t sizeAt = bytes.size() - 8;
    for (const Damage d : {Damage{sizeAt, 101u, "101 bytes at 20"}, Damage{sizeAt + 4, 21u, "100 bytes at 21"},
                           Damage{sizeAt + 4, 0xFFFFFFF0u, "100 bytes at 4294967280"},
                           Damage{sizeAt, 0xFFFFFFFFu, "4294967295 bytes at 20"}})
    {
        SCOPED_TRACE(d.value);
        std::vector<uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + d.at, &d.value, 4);
        AudioClip* bad = AudioClipMakeClip();
        LogLines log;
        EXPECT_EQ(ReadObject(*bad, damaged, 0, &images), damaged.size());
        EXPECT_EQ(log.Count("Resource image '" + imagePath + "' is damaged: AudioClip asks for " + d.asked +
                            ", but the image holds 120 bytes; it gets no data from it."),
                  1);
        EXPECT_EQ(log.Get().size(), 1u);
        EXPECT_TRUE(bad->GetStreamedPath().empty());
        EXPECT_TRUE(bad->m_AudioData.empty());
        m_Kit.calls.clear();
        EXPECT_FALSE(bad->LoadSound());
        EXPECT_EQ(bad->GetSound(), nullptr);
        EXPECT_TRUE(m_Kit.calls.empty());
    }
    // The intact range reaches the kit as the side file's path, offset and size.
    AudioClip* good = AudioClipMakeClip();
    ReadObject(*good, bytes, 0, &images);
    m_Kit.calls.clear();
    ASSERT_TRUE(good->LoadSound());
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound"),
              std::vector<std::string>{"createSound " + imagePath + " 67141842 20 100"});
    EXPECT_EQ(static_cast<RecordingSound*>(good->GetSound())->info.fileOffset, 20u);

    // A live clip has no length, whatever its sound says.
    AudioClip* live = AudioClipMakeClip();
    live->SetLiveStream(true);
    ASSERT_TRUE(live->EnsureLoaded());
    EXPECT_EQ(live->GetLength(), 0);
    EXPECT_GT(good->GetLength(), 0);

    // A side file cut after the clip was read: the kit is not asked to read past its end.
    ASSERT_EQ(truncate(imagePath.c_str(), 119), 0);
    good->UnloadSound();
    m_Kit.calls.clear();
    m_Manager->SetLastError(kOK);
    EXPECT_FALSE(good->LoadSound());
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrFileEOF);
    EXPECT_TRUE(m_Kit.CallsStartingWith("createSound").empty());
}

TEST(AudioClipForm, StoredFieldsInOrderWithTheirFlagsAndVersion)
{
    StartObjectModelForTests(&RegisterAudioClasses);
    AudioClip* clip = AudioClipMakeClip();
    TypeTree tree;
    GenerateTypeTreeForObject(*clip, &tree);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type + ":" + std::to_string(child.m_MetaFlag & 0xFF));
    // (The high bits are the alignment marks of the stream.)
    EXPECT_EQ(fields,
              (std::vector<std::string>{"m_Name:string:1", "m_Format:SInt32:16", "m_Type:SInt32:16", "m_3D:bool:16",
                                        "m_UseHardware:bool:16", "m_Stream:int:16", "m_AudioData:vector:0"}));
    EXPECT_EQ(tree.m_Version, 3);
    EXPECT_TRUE(clip->m_3D);

    clip->SetName("horn");
    clip->m_Format = 2;
    clip->m_Type = kTypeWAV;
    clip->m_3D = false;
    clip->m_Stream = 1;
    clip->m_AudioData = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> bytes = WriteObject(*clip);
    AudioClip* copy = AudioClipMakeClip();
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(WriteObject(*copy), bytes);
    EXPECT_EQ(copy->m_AudioData, clip->m_AudioData);
    EXPECT_FALSE(copy->m_3D);
    Object::Destroy(clip);
    Object::Destroy(copy);
}

} // namespace

namespace
{

// A builder-made data folder whose "level0" holds a decoded WAV clip and a
// clip streamed from the level's streaming side file, with audio settings.
class AudioClipFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_PreviousBase = GetBaseFolder();
        SetBaseFolder(m_Folder.Path());
        SineSpec spec;
        spec.seconds = 0.25;
        ASSERT_TRUE(
            WriteSound(m_Folder.Path("decoded.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, MakeSine(spec), 1, 44100));
        ASSERT_TRUE(
            WriteSound(m_Folder.Path("streamed.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, MakeSine(spec), 1, 44100));
        m_WavBytes = ReadFile(m_Folder.Path("decoded.wav")).size();
        m_AiffBytes = ReadFile(m_Folder.Path("streamed.aiff")).size();

        PlayerDataDescription description = MinimalPlayerData();
        description.scenes.push_back(PlayerDataScene{"Assets/Level.scene", nullptr});
        description.levelsWithStreamingResourceImage = {1};
        const std::string folder = m_Folder.Path();
        description.scenes[1].build = [folder](SerializedFileWriter& level, SerializedFileWriter&, BuiltObjects& made) {
            std::string error;
            for (const AudioClipDescription& d : {AudioClipDescription{"decoded", folder + "/decoded.wav", 0},
                                                  AudioClipDescription{"streamed", folder + "/streamed.aiff", 2}})
            {
                AudioClip* clip = MakeAudioClip(d, &error);
                ASSERT_NE(clip, nullptr) << error;
                made.push_back(clip);
                level.AddObject(*clip);
            }
        };
        description.configureManager = [](int32_t slot, Object& manager) {
            if (slot != kAudioManager)
                return;
            AudioManagerSettings settings;
            settings.volume = 0.75f;
            settings.rolloffScale = 2;
            ConfigureAudioManager(manager, settings);
        };
        std::string error;
        ASSERT_TRUE(WritePlayerData(m_Folder.Path(), description, &error)) << error;
        m_Kit.calls.clear();
    }
    void TearDown() override
    {
        DestroyEverything();
        SetBaseFolder(m_PreviousBase);
    }

    std::vector<AudioClip*> Clips()
    {
        std::vector<Object*> objects;
        Object::FindAllDerivedObjectPointers(CLASS_AudioClip, &objects, true);
        std::vector<AudioClip*> clips;
        for (Object* o : objects)
            clips.push_back(static_cast<AudioClip*>(o));
        return clips;
    }

    // After a load whose side file gave the streamed clip nothing: only the
    // decoded clip was made, and the streamed one has no sound and no data.
    void ExpectOnlyTheDecodedClipMade()
    {
        EXPECT_EQ(m_Kit.CallsStartingWith("createSound"),
                  std::vector<std::string>{"createSound <memory> 67143762 20 " + std::to_string(m_WavBytes)});
        std::vector<AudioClip*> clips = Clips();
        ASSERT_EQ(clips.size(), 2u);
        if (std::string(clips[0]->GetName()) != "streamed")
            std::swap(clips[0], clips[1]);
        EXPECT_EQ(clips[0]->GetSound(), nullptr);
        EXPECT_TRUE(clips[0]->GetStreamedPath().empty());
        EXPECT_TRUE(clips[0]->m_AudioData.empty());
        EXPECT_TRUE(clips[0]->CreateChannel().IsNull());
        EXPECT_NE(clips[1]->GetSound(), nullptr);
    }

    SoundFolder m_Folder;
    std::string m_PreviousBase;
    PathNamePersistentManager m_Persistent{0, 2};
    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    size_t m_WavBytes = 0;
    size_t m_AiffBytes = 0;
};

TEST_F(AudioClipFileTest, ClipsLoadedOnTheLoadingThreadHaveTheirSoundsBeforeIntegration)
{
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    AudioManager* manager = GetAudioManagerOrNull();
    ASSERT_NE(manager, nullptr);
    manager->AfterLoad(kAfterLoadFromFile);
    ASSERT_NE(manager->GetSystem(), nullptr);
    EXPECT_EQ(m_Kit.master->volume, 0.75f);
    EXPECT_EQ(m_Kit.CallsStartingWith("set3DSettings").back(), "set3DSettings 1 1 2");
    m_Kit.calls.clear();

    std::thread loading(
        [] { GetPersistentManager().LoadObjectsThreaded(GetLevelPathForIndex(1), nullptr, nullptr, -1, false); });
    loading.join();
    // Made on the loading thread: the decoded clip from memory, the streamed
    // one by the side file's path, its range past the other clip's bytes.
    const std::string image = m_Folder.Path() + "/level0.streamingResourceImage";
    const std::vector<std::string> made = m_Kit.CallsStartingWith("createSound");
    EXPECT_EQ(made, (std::vector<std::string>{"createSound <memory> 67143762 20 " + std::to_string(m_WavBytes),
                                              "createSound " + image + " 67141842 2 " + std::to_string(m_AiffBytes)}));

    GetPersistentManager().IntegrateAllLoadedObjects();
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound").size(), 2u); // their AfterLoad made none
    std::vector<AudioClip*> clips = Clips();
    ASSERT_EQ(clips.size(), 2u);
    if (clips[0]->GetStreamedPath().empty() == false)
        std::swap(clips[0], clips[1]);
    AudioClip& decoded = *clips[0];
    AudioClip& streamed = *clips[1];
    EXPECT_NE(decoded.GetSound(), nullptr);
    EXPECT_TRUE(decoded.m_AudioData.empty());
    EXPECT_EQ(decoded.m_Format, 2);
    EXPECT_NE(streamed.GetSound(), nullptr);
    EXPECT_EQ(streamed.GetStreamedPath(), "level0.streamingResourceImage"); // as the file names it
    EXPECT_EQ(streamed.GetStreamedOffset(), 0u);
    EXPECT_EQ(streamed.GetStreamedSize(), m_AiffBytes);
    EXPECT_TRUE(streamed.m_AudioData.empty());
    EXPECT_EQ(GetFileLength(image), static_cast<int64_t>(m_AiffBytes));

    // Another speaker mode read from the file: everything is closed and set up
    // again, and the decoded clip is read again from its file for its sound.
    m_Kit.calls.clear();
    manager->m_DefaultSpeakerMode = 5;
    manager->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(m_Kit.CallsStartingWith("close").size(), 1u);
    EXPECT_EQ(m_Kit.CallsStartingWith("init").size(), 1u);
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound"),
              (std::vector<std::string>{"createSound <memory> 67143762 20 " + std::to_string(m_WavBytes),
                                        "createSound " + image + " 67141842 2 " + std::to_string(m_AiffBytes)}));
    EXPECT_NE(decoded.GetSound(), nullptr);
    EXPECT_NE(streamed.GetSound(), nullptr);
    EXPECT_EQ(m_Kit.sounds.size(), 2u);
}

// The side file cut short: the clip whose range passes its end is named with
// the file in one error as it is read, keeps no range and has no sound; the
// kit is never asked for it. The other clip is untouched.
TEST_F(AudioClipFileTest, AClipPastTheEndOfACutSideFileIsNamedAndHasNoSound)
{
    const std::string image = m_Folder.Path() + "/level0.streamingResourceImage";
    const size_t kept = m_AiffBytes / 2;
    ASSERT_EQ(truncate(image.c_str(), static_cast<off_t>(kept)), 0);
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    GetAudioManagerOrNull()->AfterLoad(kAfterLoadFromFile);
    m_Kit.calls.clear();

    LogLines log;
    std::thread loading(
        [] { GetPersistentManager().LoadObjectsThreaded(GetLevelPathForIndex(1), nullptr, nullptr, -1, false); });
    loading.join();
    GetPersistentManager().IntegrateAllLoadedObjects();

    EXPECT_EQ(log.Count("Resource image 'level0.streamingResourceImage' is damaged: AudioClip 'streamed' asks for " +
                        std::to_string(m_AiffBytes) + " bytes at 0, but the image holds " + std::to_string(kept) +
                        " bytes; it gets no data from it."),
              1);
    EXPECT_EQ(log.Get().size(), 1u);
    ExpectOnlyTheDecodedClipMade();
}

// The side file gone: the clip that refers to it names it as missing, once,
// and has no sound; nothing blames the intact level file (whose read the
// loading thread does not count as damage), and the other clip is untouched.
TEST_F(AudioClipFileTest, AClipOfAMissingSideFileNamesItOnceAndNothingElse)
{
    const std::string image = m_Folder.Path() + "/level0.streamingResourceImage";
    ASSERT_EQ(unlink(image.c_str()), 0);
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    GetAudioManagerOrNull()->AfterLoad(kAfterLoadFromFile);
    m_Kit.calls.clear();

    LogLines log;
    uint64_t damageErrors = 0;
    std::thread loading([&damageErrors] {
        const uint64_t before = GetThreadErrorCount() - GetThreadResourceImageDamageCount();
        GetPersistentManager().LoadObjectsThreaded(GetLevelPathForIndex(1), nullptr, nullptr, -1, false);
        damageErrors = GetThreadErrorCount() - GetThreadResourceImageDamageCount() - before;
    });
    loading.join();
    GetPersistentManager().IntegrateAllLoadedObjects();

    EXPECT_EQ(log.Count("The resource image '" + MakeAbsolutePath(image) + "' is missing."), 1);
    EXPECT_EQ(log.Get().size(), 1u);
    EXPECT_EQ(damageErrors, 0u);
    ExpectOnlyTheDecodedClipMade();
}

} // namespace
