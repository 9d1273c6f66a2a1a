// A live-stream clip on a real device: the main thread fills its queue while
// the kit's streaming thread reads it for OpenAL Soft's null backend. Waits
// are on the kit's clock.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace SoundKit;

namespace
{

uint64_t Clock(System* system)
{
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

TEST(AudioClipDevice, TheMainThreadFillsALiveQueueWhileTheStreamingThreadReadsIt)
{
    StartObjectModelForTests(&RegisterAudioClasses);
    AudioManager* manager = AudioTest::MakeManager();
    manager->AfterLoad(kAfterLoadFromFile);
    System* system = manager->GetSystem();
    ASSERT_NE(system, nullptr);
    int rate = 0;
    ASSERT_EQ(system->getSoftwareFormat(&rate), kOK);
    ASSERT_GT(rate, 0);

    auto* clip = static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->m_3D = false;
    clip->SetLiveStream(true);
    ASSERT_TRUE(clip->EnsureLoaded());
    Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    ASSERT_EQ(channel.setPaused(false), kOK);

    // Half a second in 20 pieces, paced without touching the kit: its lock
    // would order the two threads and hide an unguarded queue.
    const std::vector<int16_t> piece(551, 1000);
    const uint64_t start = Clock(system);
    for (int i = 0; i < 20; ++i)
    {
        clip->QueueLivePCM(reinterpret_cast<const uint8_t*>(piece.data()), piece.size() * 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A second of device time after the last piece: everything but a partial
    // read (the kit asks 4096 bytes at a time) has been taken.
    const uint64_t settled = Clock(system) + static_cast<uint64_t>(rate);
    for (int spin = 0; spin < 20000 && Clock(system) < settled; ++spin)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(Clock(system), settled) << "the device clock did not advance";
    EXPECT_GT(Clock(system), start);
    EXPECT_LT(clip->GetQueuedLivePCMBytes(), 4096u);

    // Releasing the sound waits for the reader; the queue goes after it.
    Object::Destroy(clip);
    AudioTest::DestroyEverything();
}

} // namespace
