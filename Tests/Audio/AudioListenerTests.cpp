// The audio listener and audio filters: what the kit's listener is given and
// when, the listener volume, the filter units on the master group and on
// sources' wet groups (the low-pass heard on the loopback kit), and the side a
// source is heard on whichever way the listener's transform turns it.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Audio/AudioComponentTestSupport.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/Audio/SoundKitTestSupport.h"

#include <gtest/gtest.h>

using namespace SoundKit;
using namespace SoundKitTest;
using namespace AudioTest;

namespace
{

class AudioListenerRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        MakeTimeManagers(); // frame rate 50
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
    }
    void TearDown() override { DestroyComponentsThenEverything(); }

    float KitListenerX() const { return m_Kit.listener[0].x; }
    float KitListenerVelocityX() const { return m_Kit.listener[1].x; }

    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
};

TEST_F(AudioListenerRecordingTest, AListenerUnderABodyUpdatesTheKitInFixedStepsOnly)
{
    Velto::GameObject* body = MakeObject("body", Vector3f(0, 0, 0), {CLASS_Rigidbody});
    Velto::GameObject* ear = MakeObject("ear", Vector3f(0, 0, 0), {CLASS_AudioListener});
    TransformOf(*ear)->SetParent(TransformOf(*body), kWorldPositionStays);
    TransformOf(*body)->SetPosition(Vector3f(2, 0, 0));
    m_Kit.calls.clear();
    m_Manager->Update();
    EXPECT_TRUE(m_Kit.CallsStartingWith("set3DListenerAttributes").empty());
    EXPECT_EQ(ListenerOf(*ear)->GetVelocityUpdateMode(), 1);
    m_Manager->FixedUpdate();
    ASSERT_EQ(m_Kit.CallsStartingWith("set3DListenerAttributes").size(), 1u);
    EXPECT_EQ(KitListenerX(), 2.0f);
    EXPECT_FLOAT_EQ(KitListenerVelocityX(), 100.0f);
    // Forward and up from the rotation.
    EXPECT_EQ(m_Kit.listener[2].z, 1.0f);
    EXPECT_EQ(m_Kit.listener[3].y, 1.0f);
}

TEST_F(AudioListenerRecordingTest, EnablingRecordsThePositionAndTheLastEnabledListenerIsHeard)
{
    Velto::GameObject* first = MakeObject("first", Vector3f(1, 0, 0), {CLASS_AudioListener});
    Velto::GameObject* second = MakeObject("second", Vector3f(5, 0, 0), {CLASS_AudioListener});
    m_Manager->Update();
    EXPECT_EQ(KitListenerX(), 5.0f);
    EXPECT_EQ(m_Manager->GetActiveListener(), ListenerOf(*second));

    // Moved while disabled, then enabled again: no velocity spike, and heard.
    ListenerOf(*first)->SetEnabled(false);
    TransformOf(*first)->SetPosition(Vector3f(11, 0, 0));
    ListenerOf(*first)->SetEnabled(true);
    m_Manager->Update();
    EXPECT_EQ(KitListenerX(), 11.0f);
    EXPECT_EQ(KitListenerVelocityX(), 0.0f);
    EXPECT_EQ(m_Manager->GetActiveListener(), ListenerOf(*first));

    // The active listener is the one sources measure distance to.
    AudioClip* clip = MakeSineClip(440.0, 1.0, true);
    Velto::GameObject* sound = MakeObject("sound", Vector3f(14, 0, 0), {CLASS_AudioSource});
    AudioSource* source = SourceOf(*sound);
    source->SetPlayOnAwake(false);
    source->SetClip(clip);
    const AnimationCurveFloat::Key keys[] = {{0.0f, 0.0f}, {10.0f, 1.0f}};
    source->m_PanLevelCustomCurve.Assign(keys, keys + 2);
    source->Play(0);
    m_Manager->Update();
    EXPECT_FLOAT_EQ(m_Kit.StateOf(source->GetMainChannel())->panLevel, source->m_PanLevelCustomCurve.Evaluate(3.0f));
}

TEST_F(AudioListenerRecordingTest, ListenerVolumeNeedsTheSystem)
{
    AudioManager* manager = m_Manager;
    manager->SetListenerVolume(0.3f);
    EXPECT_EQ(manager->GetListenerVolume(), 0.3f);
    EXPECT_EQ(m_Kit.master->volume, 0.3f);
    manager->SetListenerVolume(1.7f);
    EXPECT_EQ(m_Kit.master->volume, 1.7f) << "no clamp";

    DestroyComponentsThenEverything();
    manager = MakeManager(); // no system yet
    manager->SetListenerVolume(0.3f);
    EXPECT_EQ(manager->GetListenerVolume(), 1.0f);
    m_Manager = manager;
}

TEST_F(AudioListenerRecordingTest, FiltersJoinTheListenerAndSourcesAndComeBackAfterAReload)
{
    Velto::GameObject* ear = MakeObject("ear", Vector3f(0, 0, 0), {AudioTest::TestLowPassFilter::kClassID});
    auto* earFilter = ear->QueryComponent<TestLowPassFilter>();
    AddComponent(*ear, CLASS_AudioListener);
    RecordingDSP* earUnit = static_cast<RecordingDSP*>(earFilter->GetDSP());
    ASSERT_NE(earUnit, nullptr);
    EXPECT_EQ(earUnit->type, kDSPTypeLowPass);
    EXPECT_EQ(earUnit->group, m_Kit.master);
    EXPECT_FALSE(earUnit->bypass);

    // A filter added after the source started joins its wet group.
    AudioClip* clip = MakeSineClip(440.0, 1.0, true);
    Velto::GameObject* sound = MakeObject("sound", Vector3f(0, 0, 0), {CLASS_AudioSource});
    AudioSource* source = SourceOf(*sound);
    source->SetPlayOnAwake(false);
    source->SetClip(clip);
    source->Play(0);
    m_Manager->Update();
    auto* soundFilter = static_cast<TestLowPassFilter*>(AddComponent(*sound, TestLowPassFilter::kClassID));
    auto* soundUnit = static_cast<RecordingDSP*>(soundFilter->GetDSP());
    ASSERT_NE(soundUnit, nullptr);
    EXPECT_EQ(soundUnit->group, source->GetWetGroup());

    // A reload puts the listener's unit on the new master group; sources were cleaned up.
    const int oldNumber = earUnit->number;
    m_Kit.calls.clear();
    m_Manager->ReloadAudioSystem();
    EXPECT_TRUE(source->GetMainChannel().IsNull());
    EXPECT_EQ(source->GetWetGroup(), nullptr);
    EXPECT_EQ(m_Kit.CallsStartingWith("DSP::release").size(), 2u);
    ASSERT_EQ(m_Kit.dsps.size(), 1u) << "the reload made the listener's unit again";
    EXPECT_NE(m_Kit.dsps[0]->number, oldNumber);
    EXPECT_EQ(m_Kit.dsps[0]->group, m_Kit.master);
    EXPECT_EQ(earFilter->GetDSP(), m_Kit.dsps[0]);
}

class AudioFilterLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
        m_Clip = MakeSineClip(5000.0, 2.0, false);
        ASSERT_NE(m_Clip, nullptr);
    }
    void TearDown() override { DestroyComponentsThenEverything(); }

    // Energy of 4096 frames of the tone once it runs.
    double ToneEnergy()
    {
        Velto::GameObject* sound = MakeObject("tone", Vector3f(0, 0, 0), {CLASS_AudioSource});
        AudioSource* source = SourceOf(*sound);
        source->SetPlayOnAwake(false);
        source->SetClip(m_Clip);
        source->Play(0);
        m_Manager->Update();
        const std::vector<float> frames = LoopbackKitScope::Render(8192);
        source->Stop();
        LoopbackKitScope::Render(1024);
        const double rms = ChannelRMS(frames, 2, 0, 4096, 8192);
        return rms * rms;
    }

    LoopbackKitScope m_Scope;
    AudioManager* m_Manager = nullptr;
    AudioClip* m_Clip = nullptr;
};

TEST_F(AudioFilterLoopbackTest, ALowPassOnTheListenerTakesTheToneAndABypassedOneLeavesIt)
{
    const double reference = ToneEnergy();
    ASSERT_GT(reference, 0.01);

    Velto::GameObject* ear = MakeObject("ear", Vector3f(0, 0, 0), {CLASS_AudioListener});
    auto* filter = static_cast<TestLowPassFilter*>(AddComponent(*ear, TestLowPassFilter::kClassID));
    EXPECT_LT(ToneEnergy(), 0.5 * reference);

    // Disabled when its unit is made: bypassed, and enabling it later keeps that.
    ListenerOf(*ear)->SetEnabled(false);
    filter->ReleaseDSP();
    filter->SetEnabled(false);
    ListenerOf(*ear)->SetEnabled(true);
    EXPECT_NEAR(ToneEnergy() / reference, 1.0, 0.02);
    filter->SetEnabled(true);
    EXPECT_NEAR(ToneEnergy() / reference, 1.0, 0.02);
}

// The listener stands away from the origin and is turned by its transform;
// `right` is where its local +x points in the world, worked out by hand for
// each rotation (a turn about y takes +z to +x, so +x to -z; a roll about z
// takes +x to +y). A source there plays louder on the right channel, one on
// the other side louder on the left; both stand 3 from the listener, so the
// rolloff, measured from the listener and not from the origin, makes the
// louder channel the same on either side.
TEST_F(AudioFilterLoopbackTest, ASourceOnTheListenersRightIsLouderOnTheRightWhicheverWayItFaces)
{
    AudioClip* tone = MakeSineClip(440.0, 2.0, true);
    ASSERT_NE(tone, nullptr);
    const Vector3f at(5.0f, 0.0f, -2.0f);
    Velto::GameObject* ear = MakeObject("ear", at, {CLASS_AudioListener});
    const struct
    {
        const char* name;
        Vector3f axis;
        float degrees;
        Vector3f right;
    } cases[] = {
        {"facing +z", Vector3f(0, 1, 0), 0.0f, Vector3f(1, 0, 0)},
        {"turned 90 about y", Vector3f(0, 1, 0), 90.0f, Vector3f(0, 0, -1)},
        {"turned 180 about y", Vector3f(0, 1, 0), 180.0f, Vector3f(-1, 0, 0)},
        {"rolled 90 about z", Vector3f(0, 0, 1), 90.0f, Vector3f(0, 1, 0)},
    };
    for (const auto& c : cases)
    {
        TransformOf(*ear)->SetLocalRotation(AxisAngleToQuaternion(c.axis, c.degrees * 3.14159265f / 180.0f));
        double louderChannel[2] = {};
        for (const int louder : {1, 0})
        {
            SCOPED_TRACE(testing::Message() << c.name << (louder ? ", source on the right" : ", source on the left"));
            const Vector3f position = at + (louder ? 3.0f : -3.0f) * c.right;
            Velto::GameObject* sound = MakeObject("tone", position, {CLASS_AudioSource});
            AudioSource* source = SourceOf(*sound);
            source->SetPlayOnAwake(false);
            source->SetClip(tone);
            source->Play(0);
            m_Manager->Update();
            const std::vector<float> frames = LoopbackKitScope::Render(8192);
            source->Stop();
            LoopbackKitScope::Render(1024);
            const double loud = ChannelRMS(frames, 2, louder, 4096, 8192);
            const double quiet = ChannelRMS(frames, 2, 1 - louder, 4096, 8192);
            EXPECT_GT(loud, 2.0 * quiet + 0.01)
                << "left " << ChannelRMS(frames, 2, 0, 4096, 8192) << " right " << ChannelRMS(frames, 2, 1, 4096, 8192);
            louderChannel[louder] = loud;
        }
        EXPECT_NEAR(louderChannel[1] / louderChannel[0], 1.0, 0.02) << c.name;
    }
}

} // namespace
