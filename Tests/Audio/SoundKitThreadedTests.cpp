// The sound kit on a real device: OpenAL Soft's null backend mixes in real
// time on its own thread while the kit's streaming thread feeds the queues and
// the main thread starts and stops channels. Waits are on the kit's clock.
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/Audio/SoundKit.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <thread>
#include <vector>

using namespace SoundKit;
using namespace SoundKitTest;

namespace
{

uint64_t ClockOf(System* system)
{
    unsigned hi = 0, lo = 0;
    system->getDSPClock(&hi, &lo);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

TEST(SoundKitDevice, AStreamEndsOnTheDeviceClockWhileOtherChannelsComeAndGo)
{
    InitializeEngineClassesForTests(&RegisterAudioClasses);
    SoundFolder folder;
    SineSpec spec;
    spec.seconds = 0.3;
    const std::string oggPath = folder.Path("stream.ogg");
    const std::string wavPath = folder.Path("blip.wav");
    ASSERT_TRUE(WriteSound(oggPath, SF_FORMAT_OGG | SF_FORMAT_VORBIS, MakeSine(spec), 1, 44100));
    spec.seconds = 0.05;
    ASSERT_TRUE(WriteSound(wavPath, SF_FORMAT_WAV | SF_FORMAT_PCM_16, MakeSine(spec), 1, 44100));

    System* system = nullptr;
    ASSERT_EQ(System_Create(&system), kOK);
    int drivers = 0;
    ASSERT_EQ(system->getNumDrivers(&drivers), kOK);
    ASSERT_EQ(drivers, 1);
    ASSERT_EQ(system->init(100, 0, nullptr), kOK);
    int rate = 0;
    system->getSoftwareFormat(&rate);
    ASSERT_GT(rate, 0);

    CreateSoundInfo none;
    Sound* stream = nullptr;
    Sound* blip = nullptr;
    ASSERT_EQ(system->createSound(oggPath.c_str(), kMode2D | kModeCreateStream | kModeLoopOff, &none, &stream), kOK);
    ASSERT_EQ(system->createSound(wavPath.c_str(), kMode2D | kModeLoopOff, &none, &blip), kOK);
    unsigned lengthMs = 0;
    stream->getLength(&lengthMs, kTimeUnitMS);
    ASSERT_NEAR(lengthMs, 300.0, 1.0);

    Channel streamChannel;
    const uint64_t start = ClockOf(system);
    ASSERT_EQ(system->playSound(kChannelFree, stream, false, &streamChannel), kOK);
    const uint64_t length = static_cast<uint64_t>(rate) * lengthMs / 1000;

    // Work on the main thread until the stream's handle goes; bounded by the
    // kit's clock, with a cap on iterations should the device never move.
    std::vector<Channel> others;
    bool ended = false;
    uint64_t endedAt = 0;
    for (int i = 0; i < 200000 && !ended; ++i)
    {
        Channel c;
        if (system->playSound(kChannelFree, blip, i % 2 == 0, &c) == kOK)
            others.push_back(c);
        if (others.size() > 8)
        {
            others.front().stop();
            others.erase(others.begin());
        }
        system->update();
        bool playing = false;
        ended = streamChannel.isPlaying(&playing) == kErrInvalidHandle;
        endedAt = ClockOf(system);
        if (!ended && endedAt > start + length + static_cast<uint64_t>(rate))
            break; // a whole second of device time past its end
        std::this_thread::yield();
    }
    EXPECT_TRUE(ended);
    EXPECT_GE(endedAt, start + length);
    EXPECT_LT(endedAt, start + length + static_cast<uint64_t>(rate));
    stream->release();
    blip->release();
    system->close();
    system->release();
}

} // namespace
