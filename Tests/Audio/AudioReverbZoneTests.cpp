// Reverb zones: the properties of each preset, the manager's reload and close
// steps (recording kit), and what a zone adds to the mix (loopback kit).
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioReverbZone.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Graphics/Transform.h"
#include "Tests/Audio/AudioComponentTestSupport.h"
#include "Tests/Audio/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace SoundKit;
using namespace AudioTest;

namespace
{

// Checks reverb zones from their numbers up to the sound they make. The preset tests call a static
// function and need no audio system. The recording tests enable zones and compare the kit's
// reverbs with them after a frame update, a reload or a failed creation. The loopback tests render
// a short click and measure what is still sounding afterwards. This helper gives every user field
// its own value, so a field copied into the wrong place shows up.
ReverbProperties DistinctUserValues()
{
    ReverbProperties u;
    u.room = -123;
    u.roomHF = -456;
    u.roomLF = -789;
    u.decayTime = 3.25f;
    u.decayHFRatio = 1.5f;
    u.reflections = -321;
    u.reflectionsDelay = 0.05f;
    u.reverb = 654;
    u.reverbDelay = 0.075f;
    u.hfReference = 4000.0f;
    u.lfReference = 300.0f;
    u.roomRolloffFactor = 2.5f;
    u.diffusion = 42.0f;
    u.density = 17.0f;
    // Not among the 14: must come from the off preset.
    u.echoTime = 0.11f;
    return u;
}

// Covers both ways to get properties: a published number ignores the user values, while 27 and 100
// both take them.
TEST(AudioReverbZonePresets, PublishedPresetsByNumberAndUserValuesOnTheOffBaseAbove)
{
    const ReverbProperties off = AudioReverbZone::PresetProperties(AudioReverbZone::kPresetOff, {});
    EXPECT_EQ(off.room, -10000);
    const ReverbProperties generic = AudioReverbZone::PresetProperties(1, {});
    EXPECT_EQ(generic.room, -1000);
    EXPECT_NEAR(generic.decayTime, 1.49f, 1e-4f);

    // The last published preset (psychotic): gain 0.3162, decay 7.56 s,
    // density 0.0625 and diffusion 0.5 in the renderer's units.
    const ReverbProperties psychotic = AudioReverbZone::PresetProperties(AudioReverbZone::kPresetPsychotic, {});
    // A gain of 0.3162 is 20 * log10(0.3162) = -10 dB, stored in hundredths of a decibel as -1000.
    EXPECT_EQ(psychotic.room, -1000);
    EXPECT_NEAR(psychotic.decayTime, 7.56f, 1e-4f);
    // Density and diffusion are stored as percentages: 0.0625 becomes 6.25 and 0.5 becomes 50.
    EXPECT_NEAR(psychotic.density, 6.25f, 1e-3f);
    EXPECT_NEAR(psychotic.diffusion, 50.0f, 1e-3f);
    EXPECT_NEAR(psychotic.modulationDepth, 1.0f, 1e-4f);
    const ReverbProperties hangar = AudioReverbZone::PresetProperties(AudioReverbZone::kPresetHangar, {});
    EXPECT_NEAR(hangar.decayTime, 10.05f, 1e-3f);

    const ReverbProperties user = DistinctUserValues();
    for (int32_t preset : {27, 100})
    {
        const ReverbProperties p = AudioReverbZone::PresetProperties(preset, user);
        EXPECT_EQ(p.room, user.room);
        EXPECT_EQ(p.roomHF, user.roomHF);
        EXPECT_EQ(p.roomLF, user.roomLF);
        // Exact comparison is right here, since user values are copied without the unit conversion
        // the published presets go through.
        EXPECT_EQ(p.decayTime, user.decayTime);
        EXPECT_EQ(p.decayHFRatio, user.decayHFRatio);
        EXPECT_EQ(p.reflections, user.reflections);
        EXPECT_EQ(p.reflectionsDelay, user.reflectionsDelay);
        EXPECT_EQ(p.reverb, user.reverb);
        EXPECT_EQ(p.reverbDelay, user.reverbDelay);
        EXPECT_EQ(p.hfReference, user.hfReference);
        EXPECT_EQ(p.lfReference, user.lfReference);
        EXPECT_EQ(p.roomRolloffFactor, user.roomRolloffFactor);
        EXPECT_EQ(p.diffusion, user.diffusion);
        EXPECT_EQ(p.density, user.density);
        // The user record holds 0.11 here, so a plain copy of the whole record would fail this
        // check.
        EXPECT_EQ(p.echoTime, off.echoTime) << "preset " << preset;
    }
}

class AudioReverbZoneRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        // Set-up calls are dropped, so the tests count only what they cause themselves.
        m_Kit.calls.clear();
    }
    void TearDown() override
    {
        // Zones refer to the transforms of their objects, so they must go before those objects are
        // destroyed.
        m_Zones.clear();
        DestroyComponentsThenEverything();
    }

    // Makes a zone that is not yet enabled and has no reverb. The fixture owns it and the caller
    // gets a reference; the optional transform pointer lets a test move the zone later.
    AudioReverbZone& MakeZone(const Vector3f& position, int32_t preset, Transform** transform = nullptr)
    {
        Velto::GameObject* object = MakeObject("zone", position, {});
        if (transform)
            *transform = TransformOf(*object);
        m_Zones.push_back(std::make_unique<AudioReverbZone>(*TransformOf(*object)));
        m_Zones.back()->m_Preset = preset;
        return *m_Zones.back();
    }

    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
    // Held by pointer so that growth of the vector moves the pointers and not the zones, which
    // keeps references from MakeZone valid.
    std::vector<std::unique_ptr<AudioReverbZone>> m_Zones;
};

// A reload rebuilds reverbs from the zones' present state. Enable puts a zone in the manager's
// list and ApplyAll alone does not, which decides whether its reverb comes back.
TEST_F(AudioReverbZoneRecordingTest, AfterAReloadEveryListedZoneHasANewActiveReverbWhereItIsNow)
{
    Transform* hangarTransform = nullptr;
    AudioReverbZone& hangar = MakeZone(Vector3f(1, 2, 3), AudioReverbZone::kPresetHangar, &hangarTransform);
    AudioReverbZone& user = MakeZone(Vector3f(-4, 0, 0), AudioReverbZone::kPresetUser);
    AudioReverbZone& unlisted = MakeZone(Vector3f(0, 0, 0), 1);
    hangar.Enable();
    user.Enable();
    unlisted.ApplyAll(); // a reverb, but not in the list
    ASSERT_EQ(m_Kit.reverbs.size(), 3u);

    // They move and change before the reload, with no frame update between.
    hangarTransform->SetPosition(Vector3f(7, 8, 9));
    // Changed after Enable, so the old reverb was made from other values and only a rebuilt one
    // can show these.
    user.m_User = DistinctUserValues();
    user.m_MinDistance = 2.0f;
    user.m_MaxDistance = 20.0f;

    m_Manager->ReloadAudioSystem();
    EXPECT_EQ(m_Kit.CallsStartingWith("Reverb::release").size(), 3u) << "closing releases every live zone's reverb";
    // The zones' reverbs go before the channel groups they were heard through.
    const auto firstGroupRelease = std::find_if(m_Kit.calls.begin(), m_Kit.calls.end(), [](const std::string& call) {
        return call.rfind("ChannelGroup::release", 0) == 0;
    });
    ASSERT_NE(firstGroupRelease, m_Kit.calls.end());
    // Counting only up to the first group release proves the order: all three reverb releases must
    // already have happened.
    EXPECT_EQ(std::count_if(m_Kit.calls.begin(), firstGroupRelease,
                            [](const std::string& call) { return call.rfind("Reverb::release", 0) == 0; }),
              3);
    EXPECT_EQ(unlisted.GetReverb(), nullptr);
    ASSERT_EQ(m_Kit.reverbs.size(), 2u);
    ASSERT_NE(hangar.GetReverb(), nullptr);
    ASSERT_NE(user.GetReverb(), nullptr);
    // Three made before the reload and two after it, so no reverb was made and thrown away in
    // between.
    EXPECT_EQ(m_Kit.reverbsMade, 5);
    // Compares with what each zone holds now; for the user zone that means distances of 2 and 20.
    for (AudioReverbZone* zone : {&hangar, &user})
    {
        const auto* reverb = static_cast<const RecordingReverb*>(zone->GetReverb());
        EXPECT_TRUE(reverb->active);
        EXPECT_EQ(reverb->minDistance, zone->m_MinDistance);
        EXPECT_EQ(reverb->maxDistance, zone->m_MaxDistance);
        EXPECT_EQ(reverb->properties.room, zone->GetReverbProperties().room);
        EXPECT_EQ(reverb->properties.decayTime, zone->GetReverbProperties().decayTime);
    }
    const auto* hangarReverb = static_cast<const RecordingReverb*>(hangar.GetReverb());
    EXPECT_EQ(hangarReverb->position.x, 7.0f);
    EXPECT_EQ(hangarReverb->position.y, 8.0f);
    EXPECT_EQ(hangarReverb->position.z, 9.0f);
    // The room value from DistinctUserValues, set after the zone was enabled.
    EXPECT_EQ(static_cast<const RecordingReverb*>(user.GetReverb())->properties.room, -123);
}

TEST_F(AudioReverbZoneRecordingTest, TheFrameUpdateMovesTheReverbWithItsTransformAndAFailedCreationIsLogged)
{
    Velto::GameObject* object = MakeObject("zone", Vector3f(0, 0, 0), {});
    // A local zone is destroyed at the end of the test body, before TearDown destroys the object
    // whose transform it uses.
    AudioReverbZone zone(*TransformOf(*object));
    zone.Enable();
    ASSERT_NE(zone.GetReverb(), nullptr);
    TransformOf(*object)->SetPosition(Vector3f(5, 0, -2));
    // Moving the transform does not call the zone; the manager's frame update carries the new
    // position to the reverb.
    m_Manager->Update();
    const auto* reverb = static_cast<const RecordingReverb*>(zone.GetReverb());
    EXPECT_EQ(reverb->position.x, 5.0f);
    EXPECT_EQ(reverb->position.z, -2.0f);
    zone.Disable();
    // Disable turns the reverb off but keeps it, so the pointer is still good here. It is not used
    // after Cleanup.
    EXPECT_FALSE(reverb->active);
    zone.Cleanup();

    LogLines log;
    // Armed just before Enable, which is the call that creates the reverb. The zone is then left
    // without one.
    m_Kit.Fail("createReverb", kErrFormat, 1);
    AudioReverbZone failing(*TransformOf(*object));
    failing.Enable();
    EXPECT_EQ(failing.GetReverb(), nullptr);
    const std::vector<LogLines::Line> lines = log.Get();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, GetErrorText(kErrFormat));
    EXPECT_EQ(lines[0].file, "Runtime/Audio/AudioReverbZone");
    // Tests only the lowest bit, so other mode bits may be set.
    EXPECT_EQ(lines[0].mode & 1u, 1u);
}

// Listens to the real mix: a click far shorter than the measured window, so that energy found
// later must come from reverb.
class AudioReverbZoneLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartAudioComponentObjectModel();
        m_Manager = MakeManager();
        m_Manager->AfterLoad(kAfterLoadFromFile);
        ASSERT_NE(m_Manager->GetSystem(), nullptr);
        m_Click = MakeSineClip(1000.0, 0.02, false);
        ASSERT_NE(m_Click, nullptr);
    }
    void TearDown() override { DestroyComponentsThenEverything(); }

    // Energy of the half second after a 20 ms click at the origin.
    double TailEnergy()
    {
        Velto::GameObject* sound = MakeObject("click", Vector3f(0, 0, 0), {CLASS_AudioSource});
        AudioSource* source = SourceOf(*sound);
        source->SetPlayOnAwake(false);
        source->SetClip(m_Click);
        source->Play(0);
        m_Manager->Update();
        // One second of sound, enough to hold the whole measured window.
        const std::vector<float> frames = LoopbackKitScope::Render(44100);
        source->Stop();
        double energy = 0;
        // Samples are interleaved stereo, hence the factor 2. Frames 4410 to 26460 run from 0.1 s
        // to 0.6 s at 44100 Hz, well after the click ends at frame 882, and both channels are
        // summed.
        for (size_t i = 2 * 4410; i < 2 * 26460 && i < frames.size(); ++i)
            energy += double(frames[i]) * frames[i];
        return energy;
    }

    LoopbackKitScope m_Scope;
    AudioManager* m_Manager = nullptr;
    AudioClip* m_Click = nullptr;
};

TEST_F(AudioReverbZoneLoopbackTest, AHangarZoneLeavesATailThatIsMissingWithoutItAndBeyondItsReach)
{
    // Measured before any zone exists, as the level to compare with.
    const double dry = TailEnergy();

    Velto::GameObject* object = MakeObject("zone", Vector3f(0, 0, 0), {});
    AudioReverbZone zone(*TransformOf(*object));
    zone.m_Preset = AudioReverbZone::kPresetHangar;
    zone.Enable();
    ASSERT_NE(zone.GetReverb(), nullptr);
    const double wet = TailEnergy();
    EXPECT_GT(wet, 1e-3);
    // The small term keeps the bound above zero when the dry tail is pure silence: 100 * 1e-9
    // still asks for more than 1e-7.
    EXPECT_GT(wet, 100.0 * (dry + 1e-9));

    // The listener (at the origin) beyond the zone's maximum distance.
    TransformOf(*object)->SetPosition(Vector3f(100, 0, 0));
    // Needed so that the reverb itself moves before the next click is played.
    m_Manager->Update();
    // Compared with the wet tail and not with the dry one, allowing one percent of it to remain.
    EXPECT_LT(TailEnergy(), wet * 0.01);
}

} // namespace
