// The audio manager over the recording kit: the set-up calls and their order,
// each set-up failure's line, the speaker-mode rule, the platform record, the
// device-list callback, the after-load settings and the stored fields.
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioRegistration.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Audio/AudioTestSupport.h"
#include "Tests/BaseClasses/EngineClassesForTests.h"
#include "Tests/Common/ObjectStream.h"

#include <gtest/gtest.h>

using namespace SoundKit;
using namespace AudioTest;

namespace
{

// Runs each test against a fresh manager that has no sound system yet, so a test starts one itself
// with InitializeSystem or AfterLoad. The kit writes every call it gets as a line of text, and the
// tests compare those lines, or the lines with a given prefix, with what they expect. Failures are
// armed on the kit before the call that should hit them, then read back through the manager's last
// error and the captured log. Tests that need other kit settings build their own kit and manager
// for each case.
class AudioManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartObjectModelForTests(&RegisterAudioClasses);
        m_Manager = MakeManager();
    }
    void TearDown() override { DestroyEverything(); }

    // The scope takes the kit by reference, so the kit is declared first. Members are destroyed in
    // reverse order, which ends the scope while its kit still exists.
    RecordingSoundKit m_Kit;
    RecordingKitScope m_Scope{m_Kit};
    AudioManager* m_Manager = nullptr;
};

// Compares the opening calls as one list, so a step that is added, dropped or moved fails here.
// The speaker mode 2 is the manager's default; the buffer size 512 is set by the test.
TEST_F(AudioManagerTest, SetUpMakesTheKitCallsInOrder)
{
    m_Manager->m_DSPBufferSize = 512;
    ASSERT_TRUE(m_Manager->InitializeSystem());
    const std::vector<std::string> expected = {
        "Debug_SetLevel 0",
        "System_Create",
        "getNumDrivers",
        "getDriver",
        "getDriverCaps 0",
        "setSpeakerMode 2",
        "setDSPBufferSize 512 4",
        "init 100 0 1 0 1", // no player settings: mix with other applications
        "setStreamBufferSize 64000 8",
        "setCallback",
        "set3DRolloffCallback",
        "getMasterChannelGroup",
        "createChannelGroup null",
    };
    // Checked first because the comparison below copies expected.size() entries, and a shorter
    // call list would be read past its end.
    ASSERT_GE(m_Kit.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(m_Kit.calls.begin(), m_Kit.calls.begin() + expected.size()), expected);
    // The second group is the one just made, at full volume.
    ASSERT_NE(m_Manager->GetSecondGroup(), nullptr);
    EXPECT_EQ(m_Manager->GetSecondGroup(), m_Kit.groups.back());
    // The group was created with a null name, so nothing stands between the two spaces before the
    // volume.
    EXPECT_EQ(m_Kit.calls.back(), "ChannelGroup::setVolume  1");
    EXPECT_EQ(m_Manager->GetMasterGroup(), m_Kit.master);

    // Without a mixer buffer size the kit keeps its own; without a driver the
    // kit gets the no-sound output.
    m_Manager->CloseSystem();
    // Drops the lines of the first set-up and of the close, so the checks below see the second
    // set-up alone.
    m_Kit.calls.clear();
    m_Kit.numDrivers = 0;
    m_Manager->m_DSPBufferSize = 0;
    ASSERT_TRUE(m_Manager->InitializeSystem());
    EXPECT_TRUE(m_Kit.CallsStartingWith("setDSPBufferSize").empty());
    EXPECT_TRUE(m_Kit.CallsStartingWith("System_Create").empty()); // the system is kept
    EXPECT_EQ(m_Kit.CallsStartingWith("setOutput"), std::vector<std::string>{"setOutput 2"});
}

// Fails one kit call per case and checks the result, the log line, the stored error and the point
// where set-up ended.
TEST_F(AudioManagerTest, EachFailingSetUpStepLogsItsLineAndOnlyTheSpeakerModeGoesOn)
{
    struct Case
    {
        // Used twice: as the name of the call to fail and as the prefix of the recorded line that
        // should come last.
        const char* operation;
        const char* message;
        // True when set-up logs the failure but carries on and still succeeds.
        bool warning;
    };
    const Case cases[] = {
        {"System_Create", "FMOD failed to initialize ... ", false},
        {"setOutput", "FMOD failed to initialize nosound device... ", false},
        {"getDriverCaps", "FMOD failed to get driver capabilities ... ", false},
        {"setSpeakerMode", "FMOD failed to set speaker mode ... ", true},
        {"setDSPBufferSize", "FMOD failed to set DSP Buffer size ... ", false},
        {"init", "FMOD failed to initialize ... ", false},
        {"setStreamBufferSize", "FMOD failed to initialize ... ", false},
        {"setCallback", "FMOD failed to setup system callbacks ... ", false},
        {"set3DRolloffCallback", "FMOD failed to setup channel callbacks ... ", false},
        {"getMasterChannelGroup", "FMOD failed to setup channel groups ... ", false},
        {"createChannelGroup", "FMOD failed to setup channel groups ... ", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        RecordingSoundKit kit;
        RecordingKitScope scope(kit);
        // setOutput is called when there is no driver, so its case needs a count of 0. The other
        // cases keep one driver.
        kit.numDrivers = std::string(c.operation) == "setOutput" ? 0 : 1;
        kit.Fail(c.operation, kErrOutputDevice, 1);
        AudioManager* manager = MakeManager();
        // With a size of 0 the buffer call is skipped, and the setDSPBufferSize case would have
        // nothing to fail.
        manager->m_DSPBufferSize = 256;
        LogLines log;
        EXPECT_EQ(manager->InitializeSystem(), c.warning);
        const std::string line = std::string(c.message) + GetErrorText(kErrOutputDevice);
        const std::vector<LogLines::Line> lines = log.Get();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, line);
        EXPECT_EQ(lines[0].file, "Runtime/Audio/AudioManager");
        EXPECT_EQ(lines[0].mode, c.warning ? 0x200u : 0x1u);
        // This also holds for the speaker-mode case, where later steps succeed: their success does
        // not clear the stored error.
        EXPECT_EQ(manager->GetLastErrorCode(), kErrOutputDevice);
        EXPECT_EQ(manager->GetLastErrorText(), GetErrorText(kErrOutputDevice));
        // Set-up stopped at the failing step, or went on to the end.
        EXPECT_EQ(kit.calls.back().rfind(c.operation, 0) == 0, !c.warning) << kit.calls.back();
        // The table slot is emptied before the manager goes, so that it does not point to a
        // destroyed object when the next case begins.
        ManagerTable::Set(kAudioManager, nullptr);
        Object::Destroy(manager);
    }
}

// Checks which speaker mode reaches the kit for a configured and a driver mode, and how the player
// setting changes the init call.
TEST_F(AudioManagerTest, SpeakerModeAndPlatformRecordFollowTheSettings)
{
    struct Case
    {
        int configured;
        int driver;
        bool overrideOthers;
        const char* speakerCall;
        const char* initCall;
    };
    // The lower mode is sent, except that a configured 7 is kept: 2 against 1 sends 1, 7 against 1
    // sends 7, and 2 against 5 sends 2. With the override off, the init line is the same as with
    // no player settings at all.
    const Case cases[] = {
        {2, 1, false, "setSpeakerMode 1", "init 100 0 1 0 1"}, // the driver offers fewer speakers
        {7, 1, true, "setSpeakerMode 7", "init 100 0 2 0 0"}, // the configured mode 7 stays
        {2, 5, true, "setSpeakerMode 2", "init 100 0 2 0 0"}, // more speakers than asked: the configured one
    };
    PlayerSettings* settings =
        static_cast<PlayerSettings*>(Object::CreateByClassID(CLASS_PlayerSettings, 0, nullptr, kCreateObjectDefault));
    // All cases share this one settings object. Its flag is changed before each InitializeSystem,
    // which is when it has its effect.
    ManagerTable::Set(kPlayerSettings, settings);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speakerCall);
        RecordingSoundKit kit;
        RecordingKitScope scope(kit);
        kit.speakerMode = c.driver;
        settings->overrideIPodMusic = c.overrideOthers;
        AudioManager* manager = MakeManager();
        manager->m_DefaultSpeakerMode = c.configured;
        ASSERT_TRUE(manager->InitializeSystem());
        EXPECT_EQ(kit.CallsStartingWith("setSpeakerMode"), std::vector<std::string>{c.speakerCall});
        EXPECT_EQ(kit.CallsStartingWith("init"), std::vector<std::string>{c.initCall});
        // The manager reports the configured mode, not the one sent: the first case gives 2
        // although the kit was told 1.
        EXPECT_EQ(manager->GetSpeakerModeInUse(), c.configured);
        ManagerTable::Set(kAudioManager, nullptr);
        Object::Destroy(manager);
    }
}

// The system must be set up first, since that is what registers the callback the kit then reports
// through.
TEST_F(AudioManagerTest, DeviceListCallbackPicksTheFirstDriverAgainAndLogsItsFailure)
{
    ASSERT_TRUE(m_Manager->InitializeSystem());
    // Other callback types answer 0 and touch nothing.
    m_Kit.calls.clear();
    // Called directly with a type other than the device-list one. The null arguments show that
    // this path does not need them.
    EXPECT_EQ(AudioManager::SystemCallback(&m_Kit, 3, nullptr, nullptr), kOK);
    EXPECT_TRUE(m_Kit.calls.empty());

    EXPECT_EQ(m_Kit.ReportDeviceListChanged(), kOK);
    EXPECT_EQ(m_Kit.CallsStartingWith("setDriver"), std::vector<std::string>{"setDriver 0"});

    LogLines log;
    // Armed for one call, so the failure is used up here and does not reach the last part of the
    // test.
    m_Kit.Fail("setDriver", kErrOutputDevice, 1);
    EXPECT_EQ(m_Kit.ReportDeviceListChanged(), kErrOutputDevice);
    const std::vector<LogLines::Line> lines = log.Get();
    ASSERT_EQ(lines.size(), 1u);
    // The error text stands in brackets here, while the set-up lines append it bare.
    EXPECT_EQ(lines[0].message,
              std::string("FMOD failed to initialize default device...(") + GetErrorText(kErrOutputDevice) + ")");
    EXPECT_EQ(lines[0].file, "Runtime/Audio/AudioManager.Callbacks");
    EXPECT_EQ(lines[0].mode, 0x1u);

    // No driver left: the callback ends with 0 and picks none.
    m_Kit.calls.clear();
    m_Kit.numDrivers = 0;
    EXPECT_EQ(m_Kit.ReportDeviceListChanged(), kOK);
    EXPECT_TRUE(m_Kit.CallsStartingWith("setDriver").empty());
}

// SetUp made no system, so the first AfterLoad creates it and the second finds it running.
TEST_F(AudioManagerTest, AfterLoadResetsTheMasterVolumeAndAppliesThe3DSettings)
{
    m_Manager->m_Volume = 0.5f;
    m_Manager->m_DopplerFactor = 2.0f;
    m_Manager->m_RolloffScale = 3.0f;
    m_Manager->AfterLoad(kAfterLoadFromFile);
    ASSERT_NE(m_Manager->GetSystem(), nullptr);
    EXPECT_EQ(m_Kit.master->volume, 0.5f);
    // The Doppler factor 2 comes first and the rolloff scale 3 last; the 1 between them is not
    // taken from the fields set above. The one-entry list also shows that a single load applies
    // the settings once.
    EXPECT_EQ(m_Kit.CallsStartingWith("set3DSettings"), std::vector<std::string>{"set3DSettings 2 1 3"});

    // A listener volume changed by a script is overridden by the next load.
    m_Kit.master->volume = 0.2f;
    // Changes the volume in use but not the stored m_Volume, which is still 0.5 and is what the
    // next load applies.
    m_Manager->SetListenerVolume(0.2f);
    m_Manager->AfterLoad(kAfterLoadFromFile);
    EXPECT_EQ(m_Kit.master->volume, 0.5f);
    EXPECT_EQ(m_Manager->GetListenerVolume(), 0.5f);
    // The speaker mode did not change between the loads, so the second one reuses the system.
    EXPECT_EQ(m_Kit.CallsStartingWith("System_Create").size(), 1u);
}

// The kit system object outlives a change of speaker mode: it is closed and initialised again, and
// released only when the manager is destroyed.
TEST_F(AudioManagerTest, AfterLoadWithAnotherSpeakerModeClosesAndSetsUpAgain)
{
    m_Manager->AfterLoad(kAfterLoadFromFile);
    AudioClip* clip =
        static_cast<AudioClip*>(Object::CreateByClassID(CLASS_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->m_AudioData.assign(64, 1);
    // Gives the clip a live kit sound made from its bytes, so that the close has something to
    // unload.
    ASSERT_TRUE(clip->LoadSound());
    m_Kit.calls.clear();

    m_Manager->m_DefaultSpeakerMode = 5;
    m_Manager->AfterLoad(kAfterLoadFromFile);
    // Groups released (the master one stays with the system), clips unloaded, closed, set up again.
    const std::vector<std::string> head = {"ChannelGroup::release ", "ChannelGroup::release master",
                                           "Sound::release <memory>", "close", "Debug_SetLevel 0"};
    ASSERT_GE(m_Kit.calls.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(m_Kit.calls.begin(), m_Kit.calls.begin() + head.size()), head);
    // The driver's lower mode 2 goes to the kit, while the manager reports the configured 5.
    EXPECT_EQ(m_Kit.CallsStartingWith("setSpeakerMode"), std::vector<std::string>{"setSpeakerMode 2"});
    EXPECT_EQ(m_Manager->GetSpeakerModeInUse(), 5);
    EXPECT_TRUE(m_Kit.CallsStartingWith("System_Create").empty());
    // Matches the system's own release only, because the lines for groups and sounds begin with
    // their type names.
    EXPECT_TRUE(m_Kit.CallsStartingWith("release").empty());

    // Destruction closes and releases the system.
    ManagerTable::Set(kAudioManager, nullptr);
    m_Kit.calls.clear();
    Object::Destroy(m_Manager);
    // Nulled so that the fixture does not keep a pointer to the destroyed manager.
    m_Manager = nullptr;
    EXPECT_EQ(m_Kit.calls.back(), "release");
    EXPECT_EQ(m_Kit.CallsStartingWith("close").size(), 1u);
}

TEST_F(AudioManagerTest, CreateSoundRetriesAnUnsupportedFormatOnceAsMPEGAndStoresFailures)
{
    m_Manager->AfterLoad(kAfterLoadFromFile);
    m_Kit.calls.clear();
    CreateSoundInfo info;
    info.suggestedSoundType = kTypeWAV;
    m_Kit.Fail("createSound", kErrFormat, 1);
    Sound* sound = m_Manager->CreateSound("a.wav", info, kMode3D, false);
    ASSERT_NE(sound, nullptr);
    // Name and mode 16 stay the same in both attempts; only the suggested type changes, from 20
    // (WAV) to 13 (MPEG).
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound"),
              (std::vector<std::string>{"createSound a.wav 16 20 0", "createSound a.wav 16 13 0"}));
    EXPECT_EQ(static_cast<RecordingSound*>(sound)->mode, unsigned(kModeLoopOff));
    sound->release();

    // A stream's MPEG type goes to the decoder queue; software decoding unless hardware is asked for.
    info = CreateSoundInfo();
    info.suggestedSoundType = kTypeMPEG;
    sound = m_Manager->CreateSound("b.mp3", info, kModeCreateStream, false);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(static_cast<RecordingSound*>(sound)->info.suggestedSoundType, kTypeAudioQueue);
    EXPECT_TRUE(static_cast<RecordingSound*>(sound)->info.softwareDecoding);
    sound->release();
    info.suggestedSoundType = kTypeMPEG;
    sound = m_Manager->CreateSound("b.mp3", info, kModeCreateStream, true);
    ASSERT_NE(sound, nullptr);
    EXPECT_FALSE(static_cast<RecordingSound*>(sound)->info.softwareDecoding);
    sound->release();

    // A refusal other than the format is stored and logs nothing; a second
    // unsupported answer gives up after the one retry.
    LogLines log;
    m_Kit.calls.clear();
    // Two failures cover the first attempt and its retry. A third attempt would succeed and return
    // a sound, so the null result shows there is none.
    m_Kit.Fail("createSound", kErrFormat, 2);
    EXPECT_EQ(m_Manager->CreateSound("c.wav", info, kMode3D, false), nullptr);
    EXPECT_EQ(m_Kit.CallsStartingWith("createSound").size(), 2u);
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrFormat);
    EXPECT_EQ(m_Manager->GetLastErrorText(), GetErrorText(kErrFormat));
    m_Kit.Fail("playSound", kErrChannelAlloc, 1);
    // The refused play gives a null channel handle, and the reason is left in the last error.
    EXPECT_TRUE(m_Manager->PlaySound(nullptr, true).IsNull());
    EXPECT_EQ(m_Manager->GetLastErrorCode(), kErrChannelAlloc);
    EXPECT_EQ(log.Get().size(), 0u);
}

// The written bytes hold values without names, so the order and types of the fields are the format
// itself. A moved or retyped field would make older data read wrongly.
TEST_F(AudioManagerTest, StoredFieldsInOrderWithTheirFlagsAndDefaults)
{
    TypeTree tree;
    GenerateTypeTreeForObject(*m_Manager, &tree);
    std::vector<std::string> fields;
    for (const TypeTree& child : tree.m_Children)
        fields.push_back(child.m_Name + ":" + child.m_Type + ":" + std::to_string(child.m_MetaFlag));
    // Each entry is name, type and meta flag. Three stored names contain spaces and differ from
    // their members, as "Rolloff Scale" does from m_RolloffScale.
    EXPECT_EQ(fields, (std::vector<std::string>{"m_Volume:float:2048", "m_SpeedOfSound:float:0",
                                                "Doppler Factor:float:0", "Default Speaker Mode:SInt32:0",
                                                "Rolloff Scale:float:0", "m_DSPBufferSize:int:0"}));
    EXPECT_EQ(tree.m_Version, 1);
    EXPECT_EQ(m_Manager->m_SpeedOfSound, 347.0f);
    EXPECT_EQ(m_Manager->m_DefaultSpeakerMode, 2);

    m_Manager->m_Volume = 0.25f;
    m_Manager->m_DefaultSpeakerMode = 7;
    m_Manager->m_DSPBufferSize = 1024;
    const std::vector<uint8_t> bytes = WriteObject(*m_Manager);
    // Six fields of four bytes each, with no padding or header.
    EXPECT_EQ(bytes.size(), 24u);
    AudioManager* copy = MakeManager();
    // The reader must use up exactly what the writer produced; a mismatch would shift whatever
    // follows the object.
    EXPECT_EQ(ReadObject(*copy, bytes), bytes.size());
    EXPECT_EQ(copy->m_Volume, 0.25f);
    EXPECT_EQ(copy->m_DefaultSpeakerMode, 7);
    EXPECT_EQ(copy->m_DSPBufferSize, 1024);
}

} // namespace
