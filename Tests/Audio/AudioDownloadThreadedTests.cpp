// A clip streamed from a download on a real device: the kit's streaming
// thread reads the download through the file callbacks while the main thread
// feeds it, and the clip is destroyed in the middle of that.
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
#include <chrono>
#include <thread>
#include <vector>

using namespace SoundKit;

namespace
{

// Ten seconds of noise as Ogg Vorbis, whose decoder reads a few kilobytes at
// a time: the streaming thread comes back for more several times a second.
std::vector<uint8_t> NoiseOgg(const SoundKitTest::SoundFolder& folder)
{
    std::vector<float> samples(static_cast<size_t>(10 * 44100));
    uint32_t state = 99;
    for (float& sample : samples)
    {
        state = state * 1664525u + 1013904223u;
        sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.9f;
    }
    const std::string path = folder.Path("noise.ogg");
    if (!SoundKitTest::WriteSound(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, samples, 1, 44100))
        return {};
    return SoundKitTest::ReadFile(path);
}

TEST(AudioDownloadDevice, DestroyingAClipWhileTheStreamingThreadReadsItsDownloadUnlinksAndReleasesItOnce)
{
    StartObjectModelForTests(&RegisterAudioClasses);
    AudioManager* manager = AudioTest::MakeManager();
    manager->AfterLoad(kAfterLoadFromFile);
    ASSERT_NE(manager->GetSystem(), nullptr);
    SoundKitTest::SoundFolder folder;
    const std::vector<uint8_t> bytes = NoiseOgg(folder);
    ASSERT_GT(bytes.size(), 20000u);

    std::atomic<bool> deleted{false};
    auto* download = new AudioTest::TestDownload(&deleted);
    download->Retain();
    // Enough that the first read-ahead does not catch up with the download
    // (which would end the stream).
    size_t fed = bytes.size() * 4 / 10;
    download->Feed(bytes.data(), fed, 0.4f);

    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->m_Type = kTypeOggVorbis;
    clip->m_3D = false;
    clip->SetDownload(download, true);
    EXPECT_EQ(download->GetRefCount(), 2);
    ASSERT_TRUE(clip->EnsureLoaded());
    Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    ASSERT_EQ(channel.setPaused(false), kOK);

    // Feed the rest in pieces until the streaming thread has come back for
    // bytes a few times, paced without touching the kit (its lock would order
    // the two threads and hide an unguarded download).
    const int readsAtStart = download->PartialReads();
    const size_t piece = 2000;
    for (int spin = 0; spin < 20000 && download->PartialReads() < readsAtStart + 4; ++spin)
    {
        if (fed < bytes.size())
        {
            const size_t n = std::min(piece, bytes.size() - fed);
            download->Feed(bytes.data() + fed, n, static_cast<float>(double(fed + n) / double(bytes.size())));
            fed += n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(download->PartialReads(), readsAtStart + 4) << "the streaming thread never read the download";
    bool playing = false;
    ASSERT_EQ(channel.isPlaying(&playing), kOK) << "the stream ended before the clip was destroyed";

    Object::Destroy(clip);
    EXPECT_EQ(download->GetAudioClip(), nullptr);
    EXPECT_EQ(download->GetRefCount(), 1) << "the clip's reference was not given back exactly once";
    EXPECT_FALSE(deleted);
    EXPECT_EQ(download->UnlockedReads(), 0);
    // Nothing reads it any more: the last reference deletes it here.
    const int readsAfter = download->PartialReads();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(download->PartialReads(), readsAfter);
    download->Release();
    EXPECT_TRUE(deleted);
    AudioTest::DestroyEverything();
}

} // namespace
