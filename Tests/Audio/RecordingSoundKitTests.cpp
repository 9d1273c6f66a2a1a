// The recording kit that tests of the audio code use in place of the real one.
#include "Runtime/Audio/AudioRegistration.h"
#include "Tests/Audio/RecordingSoundKit.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"

#include <gtest/gtest.h>

using namespace SoundKit;

TEST(RecordingSoundKit, RecordsFailsOnRequestAndEndsChannelsLikeTheKit)
{
    InitializeEngineClassesForTests(&RegisterAudioClasses);
    RecordingSoundKit kit;
    ASSERT_EQ(kit.init(2, 0, nullptr), kOK);
    Sound* sound = nullptr;
    ASSERT_EQ(kit.createSound("a.wav", kMode3D, nullptr, &sound), kOK);

    // A failure asked for once answers once, changes nothing, and is recorded.
    kit.Fail("playSound", kErrChannelAlloc, 1);
    Channel ch;
    EXPECT_EQ(kit.playSound(kChannelFree, sound, true, &ch), kErrChannelAlloc);
    EXPECT_TRUE(ch.IsNull());
    ASSERT_EQ(kit.playSound(kChannelFree, sound, true, &ch), kOK);
    kit.Fail("Channel::setVolume", kErrInvalidParam);
    EXPECT_EQ(ch.setVolume(0.25f), kErrInvalidParam);
    float volume = 0;
    ASSERT_EQ(ch.getVolume(&volume), kOK);
    EXPECT_EQ(volume, 1.0f);
    EXPECT_EQ(kit.CallsStartingWith("playSound"),
              (std::vector<std::string>{"playSound -1 a.wav paused", "playSound -1 a.wav paused"}));

    // A finished channel's handle is stale, also once its slot plays again.
    kit.Finish(ch);
    Channel next;
    ASSERT_EQ(kit.playSound(kChannelFree, sound, false, &next), kOK);
    EXPECT_EQ(next.GetVoice(), ch.GetVoice());
    bool paused = false;
    EXPECT_EQ(ch.getPaused(&paused), kErrInvalidHandle);
    EXPECT_EQ(next.getPaused(&paused), kOK);
    sound->release();
    EXPECT_EQ(next.getPaused(&paused), kErrInvalidHandle);
}
