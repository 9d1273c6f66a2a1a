// Audio sources: the manager's update, scheduling and pause, the source's
// operations and settings, rolloff and 3D updates. What is heard is rendered
// on the loopback kit; call sequences and values the kit received are read
// from the recording kit.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/DelayedCallManager.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Audio/AudioComponentTestSupport.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/SoundKitTestSupport.h"
#include "Tests/Audio/TestDownload.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>

using namespace SoundKit;
using namespace SoundKitTest;
using namespace AudioTest;

namespace
{

// Membership is by address, so two sources with equal settings are still told apart. The walk
// follows the list's own nodes from begin() to end(), and an empty list gives false.
bool InList(List<AudioSource>& list, AudioSource& source)
{
    for (ListNode<AudioSource>* node = list.begin(); node != list.end(); node = node->GetNext())
        if (node->GetData() == &source)
            return true;
    return false;
}

// Takes interleaved stereo as Render returns it. begin and end count frames, not floats: 0 to 2048
// covers 4096 floats, and channel 0 is the left one.
double RMS(const std::vector<float>& frames, int channel, size_t begin, size_t end)
{
    return ChannelRMS(frames, 2, channel, begin, end);
}

// Runs the manager on the real kit and listens to its output. The kit scope is a member, so its
// entry points are in place before SetUp loads the manager, which must open its system through
// them, and they stay until TearDown has destroyed the manager.
class AudioSourceLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
    }
    void TearDown() override { DestroyComponentsThenEverything(); }

    // A source with a 2D clip, not yet playing.
    AudioSource* MakeSource(AudioClip* clip, float pan = 0.0f)
    {
        // Play on awake is switched off so that a source starts only when the test calls Play or
        // PlayOneShot. A pan of -1 or 1 puts it in one output channel alone, which lets a test
        // tell two sources apart in one rendering.
        Velto::GameObject* gameObject = MakeObject("source", Vector3f(0, 0, 0), {CLASS_AudioSource});
        AudioSource* source = SourceOf(*gameObject);
        source->SetPlayOnAwake(false);
        source->SetClip(clip);
        source->SetPan(pan);
        return source;
    }

    LoopbackKitScope m_Scope;
    AudioManager* m_Manager = nullptr;
};

// Runs the manager on a kit that only notes its calls, for tests about order and exact values.
// Time does not pass by itself here: a test sets the clock or a sample position, or ends a voice
// with Finish.
class AudioSourceRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
        m_Clip = MakeSineClip(440.0, 1.0, true);
        ASSERT_NE(m_Clip, nullptr);
    }
    void TearDown() override { DestroyComponentsThenEverything(); }

    AudioSource* MakeSource(const Vector3f& position = Vector3f(0, 0, 0))
    {
        Velto::GameObject* gameObject = MakeObject("source", position, {CLASS_AudioSource});
        AudioSource* source = SourceOf(*gameObject);
        source->SetPlayOnAwake(false);
        source->SetClip(m_Clip);
        return source;
    }
    // Null once the channel has been stopped, which is how the tests below see that a voice is
    // gone. Look the state up again after a Stop instead of keeping the pointer.
    RecordingSoundKit::ChannelState* StateOf(const Channel& channel) { return m_Kit.StateOf(channel); }

    // Declared before the scope on purpose: members are built in order and destroyed in reverse,
    // so the kit outlives the entry points that lead to it.
    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
    AudioClip* m_Clip = nullptr;
};

// ---- Update, scheduling and pause

TEST_F(AudioSourceLoopbackTest, PlayStartsAtTheNextUpdateAndStopBeforeItKeepsItSilent)
{
    AudioClip* clip = MakeSineClip(440.0, 1.0, false);
    AudioSource* played = MakeSource(clip);
    AudioSource* stopped = MakeSource(clip);

    // Play only puts a source in the scheduled list; the manager's next Update starts its voice
    // and moves it to the playing list. Stop before that Update takes the source out of the
    // scheduled list, so it never reaches the playing one.
    played->Play(0);
    stopped->Play(0);
    stopped->Stop();
    EXPECT_EQ(RMS(LoopbackKitScope::Render(2048), 0, 0, 2048), 0.0) << "nothing sounds inside the play call";
    EXPECT_TRUE(InList(m_Manager->m_ScheduledSources, *played));
    EXPECT_FALSE(InList(m_Manager->m_ScheduledSources, *stopped));

    m_Manager->Update();
    EXPECT_GT(RMS(LoopbackKitScope::Render(2048), 0, 0, 2048), 0.1);
    EXPECT_TRUE(m_Manager->m_ScheduledSources.empty());
    EXPECT_TRUE(InList(m_Manager->m_PlayingSources, *played));
    EXPECT_FALSE(InList(m_Manager->m_PlayingSources, *stopped));

    // The stopped one alone: silence.
    played->Stop();
    stopped->Play(0);
    stopped->Stop();
    m_Manager->Update();
    LoopbackKitScope::Render(1024); // the stopped voice's last queued block
    EXPECT_EQ(RMS(LoopbackKitScope::Render(2048), 0, 0, 2048), 0.0);
}

TEST_F(AudioSourceLoopbackTest, SourcesPlayedInOneFrameStartTheirDelaysApartToTheSample)
{
    // Hard left and hard right, so that each start can be found in its own output channel.
    AudioClip* clip = MakeSineClip(440.0, 1.0, false);
    AudioSource* left = MakeSource(clip, -1.0f);
    AudioSource* right = MakeSource(clip, 1.0f);
    LoopbackKitScope::Render(777); // the clock is not at 0
    // Delays are counted in samples: 1441 - 1000 = 441 samples, 10 ms at 44100 Hz. Both are
    // measured from one clock reading in the Update below, not from the moment of the two Play
    // calls.
    left->Play(1000);
    right->Play(1441);
    m_Manager->Update();
    const std::vector<float> frames = LoopbackKitScope::Render(4096);
    const long leftStart = FirstNonZeroFrame(frames, 2, 0);
    const long rightStart = FirstNonZeroFrame(frames, 2, 1);
    // A sine begins at 0, so its first audible frame may come just after frame 1000; hence the
    // small range. Both sources play the same clip, so this shift cancels out and the distance
    // between them has to be exactly 441.
    ASSERT_GE(leftStart, 1000);
    EXPECT_LE(leftStart, 1002);
    EXPECT_EQ(rightStart - leftStart, 441);
}

TEST_F(AudioSourceLoopbackTest, PauseSkipsEndedSourcesAndResumeRestartsOnlyThePausedOnes)
{
    // 0.02 s is 882 frames, so this clip is over well before the 4410 frames rendered below, while
    // the looping one is still sounding. With one on the left and one on the right, a wrong
    // restart would show up in channel 0.
    AudioSource* ended = MakeSource(MakeSineClip(440.0, 0.02, false), -1.0f);
    AudioSource* looping = MakeSource(MakeSineClip(440.0, 1.0, false), 1.0f);
    looping->SetLoop(true);
    ended->Play(0);
    looping->Play(0);
    m_Manager->Update();
    LoopbackKitScope::Render(4410);

    m_Manager->SetPause(true);
    EXPECT_TRUE(m_Manager->IsPaused());
    EXPECT_TRUE(InList(m_Manager->m_PlayingSources, *ended)) << "an ended source stays where it is";
    EXPECT_TRUE(InList(m_Manager->m_PausedSources, *looping));
    // Lets sound mixed before the pause run out, so that the frames measured next can be required
    // to be exactly silent.
    LoopbackKitScope::Render(1024);
    EXPECT_EQ(RMS(LoopbackKitScope::Render(2048), 1, 0, 2048), 0.0);

    // No Update follows before the rendering: SetPause(false) itself unpauses the voices and moves
    // their sources back to the playing list.
    m_Manager->SetPause(false);
    EXPECT_TRUE(InList(m_Manager->m_PlayingSources, *looping));
    EXPECT_TRUE(m_Manager->m_PausedSources.empty());
    EXPECT_TRUE(m_Manager->m_ScheduledSources.empty()) << "resuming is not a new play";
    const std::vector<float> frames = LoopbackKitScope::Render(2048);
    EXPECT_GT(RMS(frames, 1, 0, 2048), 0.1) << "sounds without waiting for an update";
    EXPECT_EQ(RMS(frames, 0, 0, 2048), 0.0) << "the ended source does not restart";
}

TEST_F(AudioSourceRecordingTest, ScheduledStartCarriesIntoTheHighWordAndUnpausesUnderTheMixerLock)
{
    AudioSource* delayed = MakeSource();
    AudioSource* immediate = MakeSource();
    // The clock is 0x100 short of overflowing 32 bits. A delay of 0x200 gives 0xFFFFFF00 + 0x200 =
    // 0x100000100, so the kit must get high word 1 and low word 0x100, or 256. Adding in 32 bits
    // would lose the carry and put the start in the past.
    m_Kit.dspClock = 0xFFFFFF00u;
    delayed->Play(0x200);
    immediate->Play(0);
    // Drops what the Play calls recorded, so that the list compared below starts with the Update.
    m_Kit.calls.clear();
    m_Manager->Update();
    // The clock is read once, under the lock, and both voices are unpaused before it is released.
    // The mixer can't advance in between, so sources played in the same frame keep their exact
    // distances.
    const std::vector<std::string> expected = {
        "lockDSP",
        "getDSPClock",
        "Channel::setDelay 0 1 1 256", // voice 0, from its clock
        "Channel::setPaused 0 0",
        "Channel::setPaused 1 0",
        "unlockDSP",
    };
    // Update makes other kit calls too. Only the ones about the lock, the clock, delays and
    // pausing are kept, and the list is then cut to the expected length, so only the first
    // matching calls count.
    std::vector<std::string> head;
    for (const std::string& call : m_Kit.calls)
        if (call == "lockDSP" || call == "getDSPClock" || call == "unlockDSP" ||
            call.rfind("Channel::setDelay", 0) == 0 || call.rfind("Channel::setPaused", 0) == 0)
            head.push_back(call);
    head.resize(std::min(head.size(), expected.size()));
    EXPECT_EQ(head, expected);
    // The kit's own update comes last, after the starts and the sources' changes of this frame.
    EXPECT_EQ(m_Kit.calls.back(), "update");
    EXPECT_EQ(StateOf(delayed->GetMainChannel())->delay, 0x100000100u);
    EXPECT_EQ(StateOf(immediate->GetMainChannel())->delay, 0u) << "no delay call for 0";
}

TEST_F(AudioSourceRecordingTest, ResumedSourcesAreNotRescheduled)
{
    AudioSource* source = MakeSource();
    source->Play(0);
    m_Manager->Update();
    m_Manager->SetPause(true);
    EXPECT_TRUE(StateOf(source->GetMainChannel())->paused);
    // Cleared after the pause, so that the two checks for empty call lists cover the resume alone.
    // The voice keeps its channel and its place: no new sound is made and no delay is set.
    m_Kit.calls.clear();
    m_Manager->SetPause(false);
    EXPECT_FALSE(StateOf(source->GetMainChannel())->paused);
    EXPECT_TRUE(m_Kit.CallsStartingWith("Channel::setDelay").empty());
    EXPECT_TRUE(m_Kit.CallsStartingWith("playSound").empty());
}

TEST_F(AudioSourceRecordingTest, VelocityUpdateModeIsDecidedOnceFromTheHierarchy)
{
    // The body is on the parent and the child has only the source, so the mode has to come from a
    // search up the hierarchy and not just from the source's own object.
    Velto::GameObject* body = MakeObject("body", Vector3f(0, 0, 0), {CLASS_Rigidbody});
    Velto::GameObject* child = MakeObject("child", Vector3f(0, 0, 0), {CLASS_AudioSource});
    TransformOf(*child)->SetParent(TransformOf(*body), kWorldPositionStays);
    AudioSource* underBody = SourceOf(*child);
    underBody->SetPlayOnAwake(false);
    underBody->SetClip(m_Clip);
    AudioSource* free = MakeSource();

    underBody->Play(0);
    free->Play(0);
    m_Manager->Update();
    // Mode 1 does the 3D work in FixedUpdate, in step with the physics; mode 2 does it in Update.
    // The first Update after Play makes the choice.
    EXPECT_EQ(underBody->GetVelocityUpdateMode(), 1);
    EXPECT_EQ(free->GetVelocityUpdateMode(), 2);

    // Moved between updates: each does its 3D work only in its own call.
    m_Kit.calls.clear();
    m_Manager->Update();
    // One call although two sources are playing: the free source is handled here and the one under
    // the body in FixedUpdate. Two would mean that a source is moved twice a frame, and its
    // velocity, which comes from the displacement since the last 3D update, would be wrong.
    EXPECT_EQ(m_Kit.CallsStartingWith("Channel::set3DAttributes").size(), 1u);
    m_Kit.calls.clear();
    m_Manager->FixedUpdate();
    EXPECT_EQ(m_Kit.CallsStartingWith("Channel::set3DAttributes").size(), 1u);

    // Gaining a body later changes nothing.
    AddComponent(*free->GetGameObject(), CLASS_Rigidbody);
    m_Manager->Update();
    m_Manager->FixedUpdate();
    EXPECT_EQ(free->GetVelocityUpdateMode(), 2);
}

// ---- Play, one-shots, stop, clips and settings

TEST_F(AudioSourceRecordingTest, PlayOneShotStopAndClipChanges)
{
    // One source is taken through a whole life: play, one-shots, pause, restart, change of clip
    // and stop. The steps build on each other, so moving one changes what the later checks see.
    AudioSource* source = MakeSource();
    AudioClip* other = MakeSineClip(220.0, 1.0, true);

    // A one-shot leaves the main channel and the other one-shots alone.
    source->Play(0);
    m_Manager->Update();
    // A copy of the handle, so that it can still be compared and looked up after the source has
    // let go of the channel.
    const Channel firstMain = source->GetMainChannel();
    source->PlayOneShot(*m_Clip, 1.0f);
    source->PlayOneShot(*other, 1.0f);
    ASSERT_EQ(source->GetOneShots().size(), 2u);
    const Channel shot = source->GetOneShots().front()->channel;
    EXPECT_FALSE(StateOf(shot)->paused) << "a one-shot starts at once";
    EXPECT_TRUE(StateOf(firstMain)->alive);
    EXPECT_TRUE(StateOf(shot)->alive);
    void* shotData = StateOf(shot)->userData;
    // A one-shot's user data has its lowest bit set. SourceOfChannel has to give the same source
    // for a one-shot as for a main channel, so code that reads the user data must allow for that
    // bit before using it as a pointer.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(shotData) & 1u, 1u);
    EXPECT_EQ(AudioSource::SourceOfChannel(shot), source);
    EXPECT_EQ(AudioSource::SourceOfChannel(firstMain), source);

    // Play on a paused source resumes it and its one-shots.
    source->Pause();
    EXPECT_TRUE(StateOf(firstMain)->paused);
    EXPECT_TRUE(StateOf(shot)->paused);
    // The same call has two meanings. On a paused source it keeps the main channel and unpauses it
    // together with the one-shots; on a playing source, as below, it ends them and starts from the
    // beginning.
    source->Play(0);
    EXPECT_EQ(source->GetMainChannel(), firstMain);
    EXPECT_FALSE(StateOf(firstMain)->paused);
    EXPECT_FALSE(StateOf(shot)->paused);

    // Play on a playing source stops everything and starts the clip again.
    StateOf(firstMain)->samplePosition = 5000;
    source->Play(0);
    EXPECT_EQ(StateOf(firstMain), nullptr);
    EXPECT_EQ(StateOf(shot), nullptr);
    EXPECT_TRUE(source->GetOneShots().empty());
    ASSERT_NE(StateOf(source->GetMainChannel()), nullptr);
    EXPECT_EQ(StateOf(source->GetMainChannel())->samplePosition, 0u);
    m_Manager->Update();

    // The current clip again: still playing; another clip: stopped.
    source->SetClip(m_Clip);
    EXPECT_TRUE(source->IsPlaying());
    source->SetClip(other);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    EXPECT_FALSE(InList(m_Manager->m_PlayingSources, *source));

    // Stop ends the main channel and every one-shot and releases the groups.
    source->Play(0);
    m_Manager->Update();
    source->PlayOneShot(*m_Clip, 1.0f);
    // Both handles are copied before the Stop, because afterwards the source has no one-shots left
    // to ask.
    const Channel main = source->GetMainChannel();
    const Channel lastShot = source->GetOneShots().front()->channel;
    source->Stop();
    EXPECT_EQ(StateOf(main), nullptr);
    EXPECT_EQ(StateOf(lastShot), nullptr);
    EXPECT_EQ(source->GetDryGroup(), nullptr);
    EXPECT_EQ(source->GetWetGroup(), nullptr);
    EXPECT_FALSE(InList(m_Manager->m_PlayingSources, *source));
}

TEST_F(AudioSourceLoopbackTest, OneShotVolumeIsTheSourceVolumeTimesItsScale)
{
    AudioClip* clip = MakeSineClip(440.0, 1.0, false);
    AudioSource* source = MakeSource(clip);
    // A one-shot sounds without waiting for the manager's Update, so the rendering can follow at
    // once. Measuring from frame 1024 leaves out the beginning of the sound.
    source->PlayOneShot(*clip, 1.0f);
    const double reference = RMS(LoopbackKitScope::Render(4096), 0, 1024, 4096);
    source->Stop();
    LoopbackKitScope::Render(1024);

    // Volumes above 1 are cut to 1. The second call then sets 0.8, and with a scale of 0.5 the
    // one-shot should have 0.8 * 0.5 = 0.4 of the reference level.
    source->SetVolume(1.5f);
    EXPECT_EQ(source->GetVolume(), 1.0f);
    source->SetVolume(0.8f);
    source->PlayOneShot(*clip, 0.5f);
    const double scaled = RMS(LoopbackKitScope::Render(4096), 0, 1024, 4096);
    ASSERT_GT(reference, 0.1);
    EXPECT_NEAR(scaled / reference, 0.4, 0.004);
}

TEST_F(AudioSourceRecordingTest, SettingsAreClampedAndNaNBecomesTheDefault)
{
    AudioSource* source = MakeSource();
    AudioClip* live = MakeSineClip(440.0, 1.0, true);
    live->SetLiveStream(true);

    // One row names a setter, its getter, the value given and the value that must be read back.
    // Member function pointers let a single loop cover them; the text goes into the trace, so a
    // failure names its row.
    struct Case
    {
        const char* what;
        void (AudioSource::*set)(float);
        float (AudioSource::*get)() const;
        float value;
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Numbers out of range go to the nearest limit, while NaN, which has no nearest limit, goes to
    // the setting's default. The pitch of -1 stays as it is because an ordinary clip can play
    // backwards.
    const Case cases[] = {
        {"volume above 1", &AudioSource::SetVolume, &AudioSource::GetVolume, 1.5f, 1.0f},
        {"volume NaN", &AudioSource::SetVolume, &AudioSource::GetVolume, nan, 1.0f},
        {"pitch -1, ordinary clip", &AudioSource::SetPitch, &AudioSource::GetPitch, -1.0f, -1.0f},
        {"pitch NaN", &AudioSource::SetPitch, &AudioSource::GetPitch, nan, 1.0f},
        {"doppler NaN", &AudioSource::SetDopplerLevel, &AudioSource::GetDopplerLevel, nan, 1.0f},
        {"doppler above 5", &AudioSource::SetDopplerLevel, &AudioSource::GetDopplerLevel, 7.0f, 5.0f},
        {"min distance negative", &AudioSource::SetMinDistance, &AudioSource::GetMinDistance, -2.0f, 0.0f},
        {"min distance NaN", &AudioSource::SetMinDistance, &AudioSource::GetMinDistance, nan, 1.0f},
        {"max distance below min", &AudioSource::SetMaxDistance, &AudioSource::GetMaxDistance, 0.5f, 1.0f},
        {"max distance NaN", &AudioSource::SetMaxDistance, &AudioSource::GetMaxDistance, nan, 500.0f},
        {"pan beyond -1", &AudioSource::SetPan, &AudioSource::GetPan, -3.0f, -1.0f},
        {"pan NaN", &AudioSource::SetPan, &AudioSource::GetPan, nan, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        (source->*c.set)(c.value);
        EXPECT_EQ((source->*c.get)(), c.stored);
        // The maximum distance can't go below the minimum: 0.5 is stored as 1 only while the
        // minimum is 1. Setting it again after each row keeps the rows independent of their order.
        source->SetMinDistance(1.0f);
    }

    // With a main channel the kit's frequency follows; a live clip clamps the pitch.
    source->Play(0);
    // The kit takes a frequency, not a pitch: -1 times the clip's 44100 Hz is -44100, which plays
    // backwards.
    source->SetPitch(-1.0f);
    EXPECT_EQ(StateOf(source->GetMainChannel())->frequency, -44100.0f);
    source->SetClip(live);
    // A live stream can't run backwards, so the lower limit becomes 0 and -1 is stored as 0. The
    // upper limit is 3, so 5 is stored as 3.
    source->SetPitch(-1.0f);
    EXPECT_EQ(source->GetPitch(), 0.0f);
    source->SetPitch(5.0f);
    EXPECT_EQ(source->GetPitch(), 3.0f);
}

TEST_F(AudioSourceRecordingTest, RepairAfterLoadClampsFieldsAndFillsEmptyCurves)
{
    AudioSource* source = MakeSource();
    // The fields are written directly, past the setters and their clamping, as loaded data would
    // be. RepairAfterLoad is what brings them back into range.
    source->m_Pitch = 5.0f;
    source->m_Volume = std::numeric_limits<float>::quiet_NaN();
    source->m_Priority = 300;
    source->m_DopplerLevel = std::numeric_limits<float>::quiet_NaN();
    // The minimum wins when the two contradict each other: the maximum of 2 is raised to 4 and the
    // minimum stays.
    source->m_MinDistance = 4.0f;
    source->m_MaxDistance = 2.0f;
    source->m_Pan2D = std::numeric_limits<float>::quiet_NaN();
    // A curve with keys is kept but its values are limited, so 1.7 becomes 1. The empty spread
    // curve below is given one key instead, because without keys it has no value to offer.
    AudioSource::SetConstantCurve(source->m_PanLevelCustomCurve, 1.7f);
    source->m_SpreadCustomCurve = AnimationCurveFloat();
    source->RepairAfterLoad();
    EXPECT_EQ(source->m_Pitch, 3.0f);
    EXPECT_EQ(source->m_Volume, 1.0f);
    EXPECT_EQ(source->m_Priority, 255);
    EXPECT_EQ(source->m_DopplerLevel, 1.0f);
    EXPECT_EQ(source->m_MaxDistance, 4.0f);
    EXPECT_EQ(source->m_Pan2D, 0.0f);
    ASSERT_EQ(source->m_SpreadCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(0).value, 1.0f) << "full spread, not the construction default";
    ASSERT_EQ(source->m_PanLevelCustomCurve.GetKeyCount(), 1);
    EXPECT_EQ(source->m_PanLevelCustomCurve.GetKey(0).value, 1.0f);

    source->ResetToDefaults();
    EXPECT_EQ(source->m_SpreadCustomCurve.GetKey(0).value, 0.0f);
}

TEST_F(AudioSourceRecordingTest, PlayOnAwakeRunsOnceFromTheDelayedCall)
{
    MakeTimeManagers();
    // Play on awake is left at its default, which is on, so adding the component queues the
    // delayed call.
    auto makeAwake = [this] {
        Velto::GameObject* gameObject = MakeObject("awake", Vector3f(0, 0, 0), {});
        auto* source = static_cast<AudioSource*>(AddComponent(*gameObject, CLASS_AudioSource));
        // The queued call looks the clip up when it runs.
        source->SetClip(m_Clip);
        return source;
    };
    AudioSource* byItself = makeAwake();
    AudioSource* byScript = makeAwake();
    // Started by hand before the queued call runs. That call must notice the existing play and do
    // nothing for this source.
    byScript->Play(0);
    // Removes the scripted source's playSound, so that the count below covers the delayed calls
    // only.
    m_Kit.calls.clear();
    DelayedCallManager::Get()->Update(DelayedCallManager::kRunDynamicFrameRate);
    EXPECT_EQ(m_Kit.CallsStartingWith("playSound").size(), 1u) << "only the one no script started";
    EXPECT_TRUE(InList(m_Manager->m_ScheduledSources, *byItself));
    // A second play would resume the scripted one's channel before its start.
    EXPECT_TRUE(m_Kit.StateOf(byScript->GetMainChannel())->paused);
    EXPECT_FALSE(InList(m_Manager->m_PlayingSources, *byScript));
}

TEST_F(AudioSourceRecordingTest, KitFailuresOnGroupsAreLoggedAndAnUnattachedChannelIsNotPlayed)
{
    LogLines log;
    AudioSource* source = MakeSource();
    // Makes the next attachment to a group fail, once. A voice outside the source's groups would
    // escape their control, so Play stops it, leaves the main channel null and schedules nothing.
    m_Kit.Fail("Channel::setChannelGroup", kErrInvalidParam, 1);
    source->Play(0);
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    EXPECT_TRUE(m_Manager->m_ScheduledSources.empty());
    EXPECT_EQ(m_Kit.CallsStartingWith("Channel::stop").size(), 1u) << "the refused channel does not linger";

    m_Kit.Fail("createChannelGroup", kErrChannelAlloc, 1);
    source->Play(0);
    const std::vector<LogLines::Line> lines = log.Get();
    // The log has been collecting since the start of the test, so a single line also shows that
    // the refused attachment above logged nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, GetErrorText(kErrChannelAlloc));
    EXPECT_EQ(lines[0].file, "Runtime/Audio/AudioSource");
    EXPECT_EQ(lines[0].mode, kLogEngineError);
    EXPECT_FALSE(source->GetMainChannel().IsNull()) << "the set-up goes on with the group it has";
}

TEST_F(AudioSourceRecordingTest, EndedOneShotsAndMainChannelsAreForgotten)
{
    AudioSource* source = MakeSource();
    source->Play(0);
    m_Manager->Update();
    source->PlayOneShot(*m_Clip, 1.0f);
    source->PlayOneShot(*m_Clip, 1.0f);
    const Channel ended = source->GetOneShots().front()->channel;
    const Channel still = source->GetOneShots().back()->channel;
    // Finish ends the voice inside the kit only. The source learns of it at the manager's next
    // Update, which drops this one-shot and keeps the one still playing.
    m_Kit.Finish(ended);
    m_Manager->Update();
    ASSERT_EQ(source->GetOneShots().size(), 1u);
    EXPECT_EQ(source->GetOneShots().front()->channel, still);

    m_Kit.Finish(source->GetMainChannel());
    m_Manager->Update();
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    // Being in the playing list therefore does not mean that a main channel exists; code that
    // walks the list has to expect a null one.
    EXPECT_TRUE(InList(m_Manager->m_PlayingSources, *source)) << "in the playing list until Stop";
}

// ---- Rolloff and 3D

TEST_F(AudioSourceRecordingTest, RolloffByMode)
{
    AudioSource* source = MakeSource();
    struct Case
    {
        const char* what;
        int32_t mode;
        float minDistance, maxDistance, scale, distance, gain;
    };
    // Mode 0 divides the minimum distance by the distance. Beyond the minimum, the scale stretches
    // the excess: 1 + 2 * (3 - 1) = 5, so the gain is 1/5. Inside it the scale is not applied, and
    // 0.5 gives 2 with either scale. Distance 0 gives a large finite gain instead of a division by
    // zero. Mode 1 is (max - distance) / (max - min): (11 - 6) / 10 = 0.5, and 21 gives -1, as
    // this function does not clamp.
    const Case cases[] = {
        {"log at 2", 0, 1, 500, 1, 2, 0.5f},
        {"log inside min", 0, 1, 500, 1, 0.5f, 2.0f},
        {"log at 0", 0, 1, 500, 1, 0, 1000000.0f},
        {"log, scale 2: 3 counts as 5", 0, 1, 500, 2, 3, 0.2f},
        {"log, scale 2 inside min", 0, 1, 500, 2, 0.5f, 2.0f},
        {"linear halfway", 1, 1, 11, 1, 6, 0.5f},
        {"linear beyond max", 1, 1, 11, 1, 21, -1.0f},
        {"linear, empty range", 1, 3, 3, 1, 50, 1.0f},
        {"other mode", 7, 1, 500, 1, 30, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        source->m_RolloffMode = c.mode;
        source->m_MinDistance = c.minDistance;
        source->m_MaxDistance = c.maxDistance;
        // The scale belongs to the manager and is shared by its sources, so it is set again for
        // each row.
        m_Manager->m_RolloffScale = c.scale;
        EXPECT_FLOAT_EQ(source->Rolloff(c.distance), c.gain);
    }

    source->m_RolloffMode = AudioSource::kRolloffCustom;
    EXPECT_EQ(source->Rolloff(20.0f), 0.0f) << "an empty custom curve";
    const AnimationCurveFloat::Key keys[] = {{0.0f, 1.0f}, {10.0f, 0.0f}};
    source->m_RolloffCustomCurve.Assign(keys, keys + 2);
    // Outside its keys the curve holds the nearest end value: 0 after the key at 10, and 1 before
    // the key at 0.
    EXPECT_EQ(source->Rolloff(20.0f), 0.0f);
    EXPECT_EQ(source->Rolloff(-5.0f), 1.0f);

    // The kit asks through a channel: a main channel's and a one-shot's source answer.
    source->m_RolloffMode = AudioSource::kRolloffLinear;
    source->m_MinDistance = 1.0f;
    source->m_MaxDistance = 11.0f;
    source->Play(0);
    source->PlayOneShot(*m_Clip, 1.0f);
    EXPECT_FLOAT_EQ(m_Kit.AskRolloff(source->GetMainChannel(), 6.0f), 0.5f);
    EXPECT_FLOAT_EQ(m_Kit.AskRolloff(source->GetOneShots().front()->channel, 6.0f), 0.5f);
    // Without user data the channel leads to no source, and the rolloff answers 0, which is
    // silence, instead of following a null pointer.
    StateOf(source->GetMainChannel())->userData = nullptr;
    EXPECT_EQ(m_Kit.AskRolloff(source->GetMainChannel(), 6.0f), 0.0f);
}

TEST_F(AudioSourceRecordingTest, ThreeDUpdatesUseTheActiveListenerAndTheDisplacementOfTheFirstChannel)
{
    MakeTimeManagers(); // frame rate 50
    AudioSource* source = MakeSource(Vector3f(0, 0, 4));
    const AnimationCurveFloat::Key panKeys[] = {{0.0f, 1.0f}, {10.0f, 0.0f}};
    source->m_PanLevelCustomCurve.Assign(panKeys, panKeys + 2);
    AudioSource::SetConstantCurve(source->m_SpreadCustomCurve, 0.25f);
    source->Play(0);
    m_Manager->Update();
    source->PlayOneShot(*m_Clip, 1.0f);
    RecordingSoundKit::ChannelState* main = StateOf(source->GetMainChannel());
    RecordingSoundKit::ChannelState* shot = StateOf(source->GetOneShots().front()->channel);
    // Marker values that the curves would not give. If they are still there after the Update
    // without a listener, nothing has written the pan level or the spread.
    main->panLevel = 0.3f;
    main->spread = 7.0f;

    // No listener: position and velocity only.
    TransformOf(*source->GetGameObject())->SetPosition(Vector3f(0, 0, 5));
    m_Manager->Update();
    EXPECT_EQ(main->panLevel, 0.3f);
    EXPECT_EQ(main->spread, 7.0f);
    EXPECT_EQ(shot->position.z, 5.0f);
    // Moving from z 4 to z 5 is 1 unit in a frame of 1/50 s, so 50 units a second. That 3D update
    // also stores the new position, which leaves no displacement for the main channel, updated
    // after the one-shot.
    EXPECT_FLOAT_EQ(shot->velocity.z, 50.0f) << "the first channel updated sees the displacement";
    EXPECT_EQ(main->velocity.z, 0.0f) << "the next one sees none";
    EXPECT_EQ(main->position.z, 5.0f);

    // With a listener: distance curves at the listener's distance.
    MakeObject("ear", Vector3f(0, 0, 0), {CLASS_AudioListener});
    m_Manager->Update();
    // The listener at the origin is 5 units away, so the curves are read at 5. The spread is a
    // fraction of the full circle: 0.25 * 360 = 90 degrees.
    EXPECT_FLOAT_EQ(main->panLevel, source->m_PanLevelCustomCurve.Evaluate(5.0f));
    EXPECT_FLOAT_EQ(main->spread, 90.0f);
}

TEST_F(AudioSourceRecordingTest, ASourceOnItsOwnBodyTakesTheBodysVelocity)
{
    MakeTimeManagers(); // frame rate 50
    auto* physics =
        static_cast<PhysicsManager*>(Object::CreateByClassID(CLASS_PhysicsManager, 0, nullptr, kCreateObjectDefault));
    // The physics manager has to be in its slot before the rigidbodies are made below.
    ManagerTable::Set(kPhysicsManager, physics);
    Velto::GameObject* body = MakeObject("body", Vector3f(0, 0, 0), {CLASS_Rigidbody, CLASS_AudioSource});
    Velto::GameObject* rider = MakeObject("rider", Vector3f(0, 0, 0), {CLASS_AudioSource});
    // The rider is moved by its parent and so travels the same way as the body, but has no
    // Rigidbody on its own object.
    TransformOf(*rider)->SetParent(TransformOf(*body), kWorldPositionStays);
    body->QueryComponent<Rigidbody>()->SetVelocity(Vector3f(3, 0, 0));
    for (Velto::GameObject* gameObject : {body, rider})
    {
        SourceOf(*gameObject)->SetPlayOnAwake(false);
        SourceOf(*gameObject)->SetClip(m_Clip);
        SourceOf(*gameObject)->Play(0);
    }
    // Update starts the voices and settles the update mode; the first FixedUpdate runs before the
    // move, so that the second one sees a displacement of exactly 1 unit.
    m_Manager->Update();
    m_Manager->FixedUpdate();
    TransformOf(*body)->SetPosition(Vector3f(1, 0, 0));
    m_Manager->FixedUpdate();
    // The body's source reports the velocity set on the Rigidbody, 3, although its object has
    // jumped by 1 unit. The rider falls back on displacement: 1 unit in 1/50 s is 50.
    EXPECT_FLOAT_EQ(StateOf(SourceOf(*body)->GetMainChannel())->velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(StateOf(SourceOf(*rider)->GetMainChannel())->velocity.x, 50.0f) << "no body of its own";
}

TEST_F(AudioSourceLoopbackTest, AnApproachingSourceSoundsHigher)
{
    MakeTimeManagers(); // frame rate 50
    MakeObject("ear", Vector3f(0, 0, 0), {CLASS_AudioListener});
    auto crossingsWhileMoving = [this](float step) {
        AudioSource* source = MakeSource(MakeSineClip(440.0, 2.0, true));
        // The path runs from 60 down to 30 units at most, so the source stays inside its minimum
        // distance throughout.
        source->SetMinDistance(100.0f);
        Transform* transform = TransformOf(*source->GetGameObject());
        transform->SetPosition(Vector3f(0, 0, 60));
        source->Play(0);
        m_Manager->Update();
        std::vector<float> heard;
        for (int frame = 0; frame < 30; ++frame)
        {
            transform->SetPosition(Vector3f(0, 0, 60 - step * static_cast<float>(frame + 1)));
            m_Manager->Update();
            // 44100 / 50 = 882 frames, the sound of one game frame, so that movement and sound
            // advance at the same rate.
            const std::vector<float> frames = LoopbackKitScope::Render(882);
            // The first 5 frames are left out while the pitch settles. The 25 that remain are half
            // a second, in which a 440 Hz tone has 220 rising crossings.
            if (frame >= 5)
                heard.insert(heard.end(), frames.begin(), frames.end());
        }
        source->Stop();
        return RisingZeroCrossings(heard, 2, 0, 0, heard.size() / 2);
    };
    const int still = crossingsWhileMoving(0.0f);
    const int approaching = crossingsWhileMoving(1.0f); // 50 units a second
    EXPECT_NEAR(still, 440 * 25 / 50, 3);
    // 340 / (340 - 50) of the pitch.
    EXPECT_NEAR(approaching, 440.0 * 25 / 50 * 340.0 / 290.0, 4);
}

TEST_F(AudioSourceLoopbackTest, AProgressiveClipLoadedBeforeItsFirstByteTakesThePitchOnceItsFormatIsKnown)
{
    SoundFolder folder;
    SineSpec spec;
    spec.seconds = 2.0;
    const std::string path = folder.Path("late.mp3");
    ASSERT_TRUE(WriteSound(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, MakeSine(spec), 1, spec.sampleRate));
    const std::vector<uint8_t> bytes = ReadFile(path);
    // The bytes come after the play (the play waits), or between the clip's
    // load and the play (the play's new sound knows the format at once).
    for (const bool bytesBeforePlay : {false, true})
    {
        SCOPED_TRACE(bytesBeforePlay ? "bytes before the play" : "bytes after the play");
        auto* download = new TestDownload();
        // The test keeps its own reference, since it goes on feeding the download after handing it
        // to the clip. It is given back by the Release at the end of the pass.
        download->Retain();
        auto* clip =
            static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
        clip->m_Type = kTypeMPEG;
        clip->m_3D = false;
        clip->SetDownload(download, true);
        ASSERT_TRUE(clip->EnsureLoaded());
        // With no bytes there is no format, and the rate is 0. A channel frequency worked out from
        // it would be 0 too, so the pitch set below has to be applied again later.
        EXPECT_EQ(clip->GetFrequency(), 0);
        AudioSource* source = MakeSource(clip);
        source->SetPitch(0.5f);
        if (bytesBeforePlay)
            download->Feed(bytes.data(), bytes.size(), 1.0f);

        source->Play(0);
        m_Manager->Update();
        Channel channel = source->GetMainChannel();
        ASSERT_FALSE(channel.IsNull());
        if (!bytesBeforePlay)
        {
            // The play is accepted and has a channel, but stays silent while the stream has no
            // data.
            EXPECT_EQ(RMS(LoopbackKitScope::Render(2048), 0, 0, 2048), 0.0);
            download->Feed(bytes.data(), bytes.size(), 1.0f);
        }
        // The next fill learns the format; the next frame's update gives the
        // channel the source's pitch.
        LoopbackKitScope::Render(1024);
        m_Manager->Update();
        EXPECT_EQ(clip->GetFrequency(), spec.sampleRate);
        float frequency = 0.0f;
        ASSERT_EQ(channel.getFrequency(&frequency), kOK);
        EXPECT_FLOAT_EQ(frequency, 0.5f * static_cast<float>(spec.sampleRate));
        // Heard at half the tone's 440 Hz.
        const std::vector<float> heard = LoopbackKitScope::Render(static_cast<unsigned>(spec.sampleRate / 2));
        // Half the pitch turns 440 Hz into 220 Hz, and half a second of that has 110 rising
        // crossings.
        EXPECT_NEAR(RisingZeroCrossings(heard, 2, 0, 0, heard.size() / 2), 220 / 2, 3);
        source->Stop();
        download->Release();
    }
}

} // namespace
